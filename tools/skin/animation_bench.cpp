// zentravo-skin-animation-bench [seconds]: the installer's main window from the built-in
// skin, on its progress page, in a real window; the page's frame-animated label runs its
// 26 frames every 30 ms for the given time (default 10 s). Prints the process's CPU time
// divided by the wall time:
//   RESULT animation_cpu <fraction>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "toolkit/gtk_host.h"
#include "ui/sequence_controls.h"
#include "ui/skin_preview.h"

namespace {

// Closes itself when its root's timer 1 fires.
class BenchWindow : public ui::PreviewWindow {
public:
    BenchWindow() : ui::PreviewWindow("MainWnd.xml") {}
    void Notify(toolkit::Notification& n) override {
        if (n.type == "timer" && n.sender == GetRoot() && n.wParam == 1) Close(0);
        ui::PreviewWindow::Notify(n);
    }
};

double Seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    auto host = toolkit::GtkHost::Create();
    if (!host) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    BenchWindow window;
    if (!window.Create(*host, "Zentravo")) return 1;
    auto* tab = window.Find<toolkit::TabLayout>("mainTabLt");
    auto* anim = window.Find<CSequenceLabelUI>("progressAnLb");
    if (!tab || !anim) return 1;
    tab->SelectItem(2);
    window.FindControl("winCtn")->SetBkImage("res\\mainWnd\\bg3.png");
    anim->StartSequence();
    window.SetTimer(window.GetRoot(), 1, static_cast<unsigned>(seconds * 1000));
    const uint64_t frames0 = host->FramesDrawn();
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    window.ShowModal();
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    // A window that never showed or an animation that never stepped would cost nothing and
    // look like a good figure: the run counts only when the frames were really drawn.
    const uint64_t frames = host->FramesDrawn() - frames0;
    const uint64_t steps = static_cast<uint64_t>(wall * 1000.0 / (anim->GetFrameSpan() > 0 ? anim->GetFrameSpan() : 1));
    std::fprintf(stderr, "%llu frames drawn for %llu animation steps\n", static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(steps));
    if (frames * 2 < steps) {
        std::fprintf(stderr, "the animation was not drawn\n");
        return 1;
    }
    std::printf("RESULT animation_cpu %.4f\n", cpu / wall);
    return 0;
}
