#pragma once
#include <string>

namespace platform {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The size in pixels of the primary screen as the kernel's display drivers report it (the
// preferred mode of the first connected output under /sys/class/drm), without asking a
// display server. 0 x 0 when no connected output is known, as on a headless machine.
ScreenSize PrimaryScreenSize();

// The same reading under another root folder laid out like /sys/class/drm (for tests).
ScreenSize PrimaryScreenSizeFrom(const std::string& drmRoot);

}  // namespace platform
