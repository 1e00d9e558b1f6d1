// Test helper: takes the installer's single-instance guard, says so, and waits to be killed.
#include <unistd.h>
#include <cstdio>

#include "app/entry_point.h"

int main() {
    SingleInstanceGuard guard;
    guard.Acquire();
    std::printf(guard.Held() ? "held\n" : "refused\n");
    std::fflush(stdout);
    if (!guard.Held()) return 1;
    for (;;) ::pause();
}
