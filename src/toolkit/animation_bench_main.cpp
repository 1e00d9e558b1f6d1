// zentravo-ui-animation-bench [seconds]: a real window shaped like the installer's progress page
// (600×400 background, a 150×150 label stepping through 26 frames every 30 ms, a progress bar)
// runs for the given time (default 10 s); prints the process's CPU time divided by wall time.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "toolkit/gtk_host.h"
#include "toolkit/window.h"

namespace {

// Serves as the cairo PNG stream sink: the closure is the std::string that Png passes in, and
// returning success on every chunk keeps cairo from ever aborting the write here.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws through the callback onto a w×h ARGB32 image surface, then encodes that surface into PNG
// bytes held in memory; the context is released before encoding, and the surface is freed once its
// bytes are in out.
std::string Png(int w, int h, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(s, Append, &out);
    cairo_surface_destroy(s);
    return out;
}

// Builds every resource the bench window loads: the background, 26 spinner frames and the skin.
std::shared_ptr<toolkit::MemoryResources> Artwork() {
    auto res = std::make_shared<toolkit::MemoryResources>();
    res->Add("bg.png", Png(600, 400, [](cairo_t* cr) {
                 cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 600, 400);
                 cairo_pattern_add_color_stop_rgb(p, 0, 0.93, 0.96, 1.0);
                 cairo_pattern_add_color_stop_rgb(p, 1, 1, 1, 1);
                 cairo_set_source(cr, p);
                 cairo_paint(cr);
                 cairo_pattern_destroy(p);
             }));
    // Frame i turns both arcs by i·2π/26. At i = 13 that turn is π, and because the two arcs sit π
    // apart, frame 13 looks the same as frame 0.
    for (int i = 0; i < 26; ++i) {
        char name[32];
        // The %03d format gives names like frames/007.png, the same names Notify builds, so each
        // frame it asks for is present.
        std::snprintf(name, sizeof name, "frames/%03d.png", i);
        res->Add(name, Png(150, 150, [i](cairo_t* cr) {
                     double a = i * 2 * M_PI / 26;
                     cairo_set_line_width(cr, 6);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     cairo_set_source_rgb(cr, 0.09, 0.46, 1.0);
                     cairo_arc(cr, 75, 75, 66, a, a + 2.2);
                     cairo_stroke(cr);
                     cairo_arc(cr, 75, 75, 66, a + M_PI, a + M_PI + 2.2);
                     cairo_stroke(cr);
                     cairo_arc(cr, 75, 75, 40, 0, 2 * M_PI);
                     cairo_fill(cr);
                 }));
    }
    // The Label named anim is the one main finds by name and animates, and its 150×150 size
    // matches the frame images.
    res->Add("bench.xml", R"(<Window size="600,400" caption="35" showshadow="true" shadowsize="6" shadowsharpness="10" shadowdarkness="20" shadowposition="1,1">
      <Font id="1" name="微软雅黑" size="18"/>
      <VerticalLayout name="winCtn" bkimage="bg.png">
        <Control height="33"/>
        <HorizontalLayout height="200"><Control/><Label name="anim" width="150" height="150"/><Control/></HorizontalLayout>
        <Control height="22"/>
        <HorizontalLayout height="24"><Control/><Label width="360" text="正在安装中:35%，请稍候..." font="1" align="center" textcolor="#FF282A43"/><Control/></HorizontalLayout>
        <Control height="20"/>
        <HorizontalLayout height="8"><Control/><Progress width="520" value="35" bkcolor="#FFE0E6F0" forecolor="#FF1675FE"/><Control/></HorizontalLayout>
        <Control/>
      </VerticalLayout></Window>)");
    return res;
}

class BenchWindow : public toolkit::SkinWindowBase {
public:
    explicit BenchWindow(std::shared_ptr<toolkit::MemoryResources> res) : res_(std::move(res)) {}
    std::string GetWindowClassName() const override { return "Bench"; }
    std::string GetSkinFile() const override { return "bench.xml"; }
    std::shared_ptr<const toolkit::ResourceProvider> GetResources() const override { return res_; }
    // Timer 2100 steps the anim label to the next frame. frame_++ % 26 cycles through 0..25, so
    // the 27th tick (frame_ = 26) shows frame 0 again. Timer 1 closes the window, which ends
    // ShowModal in main.
    void Notify(toolkit::Notification& n) override {
        if (n.type == "timer" && n.wParam == 2100) {
            char name[32];
            std::snprintf(name, sizeof name, "frames/%03d.png", frame_++ % 26);
            n.sender->SetBkImage(name);
        } else if (n.type == "timer" && n.wParam == 1) {
            Close(0);
        }
    }

private:
    std::shared_ptr<toolkit::MemoryResources> res_;
    unsigned frame_ = 0;
};

// Converts a timespec into seconds as a double. For example, 3 s and 500000000 ns gives 3.5.
double Seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    // Seconds become timer milliseconds further down. For example, 2.5 becomes 2500 ms.
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    auto host = toolkit::GtkHost::Create();
    if (!host) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    BenchWindow window(Artwork());
    // If window creation fails, the program exits with 1 and prints nothing.
    if (!window.Create(*host, "Zentravo")) return 1;
    window.SetTimer(window.FindControl("anim"), 2100, 30);
    window.SetTimer(window.GetRoot(), 1, static_cast<unsigned>(seconds * 1000));
    // Both clocks are read right before ShowModal, so the result covers only the running loop. A
    // result of 0.05 means the process used CPU time equal to 5% of the wall time that passed.
    double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
    window.ShowModal();
    double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = Seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("RESULT animation_cpu %.4f\n", cpu / wall);
    return 0;
}
