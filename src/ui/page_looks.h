#pragma once
#include <optional>
#include <string>

// How the main window looks on each of its pages. The window applies it when a page is
// selected, and the page previews apply the same, so that a preview shows what the window
// shows.
namespace ui {

inline constexpr int kPageWelcome = 0;
inline constexpr int kPageCustom = 1;
inline constexpr int kPageProgress = 2;
inline constexpr int kPageFinished = 3;

struct PageLooks {
    std::string background;        // of the root control
    std::optional<int> titlePage;  // the title bar's page; none: left as it is
    bool titleButtons = true;      // minimise and close (none while installing)
    bool backButton = false;       // only on the custom page
    bool installLogo = false;      // only while installing
};

// For a page of the main tab layout; any other value (no page) gets the welcome background
// and the empty title page.
PageLooks LooksOfPage(int page);

}  // namespace ui
