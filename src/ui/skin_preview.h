#pragma once
// Renders the skin's windows without a display, for review: any layout with chosen tab
// pages and texts, and the fixed set of every main-window page and every dialog.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/headless_host.h"
#include "ui/skin_frame.h"

namespace ui {

struct PreviewPage {
    std::string file;                                              // output file name, "mainWnd-page0.png"
    std::string layout;                                            // "MainWnd.xml"
    std::vector<std::pair<std::string, int>> selects;              // tab layout name → page
    std::vector<std::pair<std::string, std::string>> backgrounds;  // control name → bkimage
    std::vector<std::pair<std::string, std::string>> texts;        // control name → text
    std::vector<std::pair<std::string, bool>> visibility;          // control name → shown
    int animationMs = 0;  // virtual time to run before drawing (lets the animation show a frame)
};

// Every page of the main window, in the state the window shows it (title page and
// background of that page), and every dialog, with a text and caption the installer uses.
std::vector<PreviewPage> AllPreviewPages();

// A frame window of a layout, for rendering.
class PreviewWindow : public CSkinFrame {
public:
    explicit PreviewWindow(const std::string& layout) : CSkinFrame(SkinSpec::ForLayout(layout)) {}
};

// Creates the window of the page on the host, applies selects, backgrounds and texts, runs
// the animation time. Returns an error text, or nullopt when the window is ready.
std::optional<std::string> PreparePreview(toolkit::HeadlessHost& host, PreviewWindow& window, const PreviewPage& page);

// How a preview is drawn: image pixels per layout pixel (2: as a screen of scale factor 2
// shows the window), the desktop's text scale, the drop shadow around it.
struct PreviewLook {
    double scale = 1.0;
    double textScale = 1.0;
    bool withShadow = false;
};

// PreparePreview on a host with the look's text scale, then the PNG.
std::optional<std::string> RenderPreview(const PreviewPage& page, const std::string& pngPath, bool withShadow = false);
std::optional<std::string> RenderPreview(const PreviewPage& page, const std::string& pngPath, const PreviewLook& look);

}  // namespace ui
