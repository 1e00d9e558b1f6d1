// Test helper: the installer's crash path in a real process. Starts analytics towards the
// collector address in argv[2], installs the installer's crash handler and its filter, and
// then crashes as argv[1] says: segv (a fault on the main thread), worker (a fault on a
// worker thread), abort, overflow (the main thread's stack runs out). With stop it tracks five
// clicks named argv[3]-1 ... argv[3]-5 and ends the run as the installer does; a test ends it
// from outside while the last flush is under way.
#include <sys/mman.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analytics/usage_reports.h"
#include "app/analytics_settings.h"
#include "app/entry_point.h"
#include "app/installer_config.h"
#include "platform/crash_handler.h"
#include "platform/native_thread.h"

namespace {

// A page that cannot be touched: a store to it is a real fault that no sanitizer takes for
// a mistake of its own kind (a null pointer would be reported before it faults).
volatile int* Forbidden() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    return static_cast<volatile int*>(page);
}
volatile int* g_nowhere = Forbidden();
volatile int g_recursionLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_recursionLimit) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    Config().AnalyticsUrl = argv[2];
    platform::InstallCrashHandler(&CrashFilter);
    morvik::usage::StartTracker(TrackerInitRecordOf(Config()));
    if (mode == "segv") {
        *g_nowhere = 1;
    } else if (mode == "worker") {
        platform::SuspendedThread worker([] { *g_nowhere = 1; }, nullptr);
        worker.Resume();
        worker.Join();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "overflow") {
        return Recurse(0);
    } else if (mode == "stop" && argc > 3) {
        for (int i = 1; i <= 5; ++i) {
            morvik::usage::TrackClickEvent(std::string(argv[3]) + "-" + std::to_string(i), {{"AB", "IN"}});
        }
        morvik::usage::StopTracker();
        return 0;
    }
    return 3;
}
