#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/image.h"
#include "toolkit/types.h"

namespace toolkit {

class SkinWindowBase;

// The pointer's shape over a window.
enum class PointerShape { Arrow, Text };

// One entry of a popup menu; an empty label is a separator. Labels use '_' before the
// letter that picks the entry from the keyboard ("_Copy").
struct MenuItem {
    int id = 0;
    std::string label;
    bool enabled = true;
};

// How a text caret blinks: the desktop's choice where the host can read it. A full cycle
// (shown, then hidden) lasts cycleMs; blinking stops, with the caret shown, after
// timeoutMs without input (0: never).
struct CaretBlink {
    bool blink = true;
    unsigned cycleMs = 1200;
    unsigned timeoutMs = 10000;
};

// The platform side of one window, made by a host. All calls on the window's thread.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual void Show(bool show) = 0;
    virtual bool IsShown() const = 0;
    // Moves the client area's top-left corner to a screen point.
    virtual void Move(Point topLeft) = 0;
    // The client area on the screen (the shadow is outside it), in layout pixels. Without a
    // screen position (see HasScreenPosition), the client area in the window's own coordinates.
    virtual Rect GetRect() const = 0;
    // Screen pixels per layout pixel: the desktop's scale factor for this window (2 on a
    // high-density screen). Sizes, positions and input stay in layout pixels.
    virtual double DeviceScale() const { return 1.0; }
    // Whether the window can be put at a screen point and learns where it is. A Wayland
    // compositor places every window itself and tells no client where it is: there Move does
    // nothing, centring is asked of the desktop (CentreByDesktop) and GetRect is in the
    // window's own coordinates.
    virtual bool HasScreenPosition() const { return true; }
    // Asks the desktop to centre the window over owner (its transient parent), or on the
    // screen when owner is null; for windows without a screen position.
    virtual void CentreByDesktop(NativeWindow* owner) { (void)owner; }
    // Repaint part of the client area (client coordinates).
    virtual void Invalidate(const Rect& r) = 0;
    // The window's shadow or size changed.
    virtual void UpdateFrame() = 0;
    virtual void SetModalFor(NativeWindow* owner) { (void)owner; }
    virtual void Minimize() = 0;
    virtual bool IsMinimized() const = 0;
    virtual void BringToFront() = 0;
    virtual void SetIcon(const Image& image) = 0;
    // The same picture in several sizes; the desktop picks the one that fits (taskbar,
    // switcher, title). The default keeps the largest.
    virtual void SetIcons(const std::vector<std::shared_ptr<Image>>& images) {
        if (!images.empty()) SetIcon(*images.back());
    }
    // The desktop's folder chooser, modal for this window; nullopt when cancelled or when
    // no chooser exists.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) {
        (void)title;
        return std::nullopt;
    }
    virtual void SetTitle(const std::string& title) = 0;
    // Where an input method should show its candidates (client coordinates).
    virtual void SetTextInputArea(const Rect& r) { (void)r; }
    // The focus moved into or out of a text field.
    virtual void SetTextInputActive(bool active) { (void)active; }
    virtual void SetClipboardText(const std::string& text) = 0;
    // Calls back on the window's thread with the clipboard's text ("" when none).
    virtual void RequestClipboardText(std::function<void(std::string)> done) = 0;
    // The primary selection: whatever text was last selected on the desktop, pasted with the
    // middle button. A host without one answers "".
    virtual void SetPrimaryText(const std::string& text) { (void)text; }
    virtual void RequestPrimaryText(std::function<void(std::string)> done) { done(std::string()); }
    virtual void SetPointerShape(PointerShape shape) { (void)shape; }
    // A popup menu at a client point. chosen runs later on the window's thread with the id of
    // the entry picked; a menu dismissed without a choice never calls it. A host without
    // menus ignores the call.
    virtual void ShowMenu(Point at, const std::vector<MenuItem>& items, std::function<void(int)> chosen) {
        (void)at;
        (void)items;
        (void)chosen;
    }
};

// What windows need of their environment: native windows, a main loop with timers and
// posted tasks, and the screen's work area.
class Host {
public:
    using TimerHandle = uint64_t;
    virtual ~Host() = default;

    virtual std::unique_ptr<NativeWindow> CreateNativeWindow(SkinWindowBase& window, NativeWindow* owner,
                                                             const std::string& title) = 0;
    // Runs task later on the main thread. Callable from any thread; tasks run in the order
    // they were posted.
    virtual void Post(std::function<void()> task) = 0;
    // Milliseconds of the host's clock.
    virtual uint64_t NowMs() const = 0;
    // A periodic timer; fn runs on the main thread every ms milliseconds until stopped.
    virtual TimerHandle StartTimer(unsigned ms, std::function<void()> fn) = 0;
    virtual void StopTimer(TimerHandle handle) = 0;
    // Runs the main loop (nested when one already runs) until finished() is true. The
    // window is the modal window the loop serves.
    virtual void RunModalLoop(SkinWindowBase& window, const std::function<bool()>& finished) = 0;
    // Handles whatever arrives (input, posted tasks, timers) for the given time, then returns.
    virtual void Pump(unsigned ms) = 0;
    // The work area (screen minus panels) of the monitor nearest to the rectangle.
    virtual Rect WorkAreaNear(const Rect& r) const = 0;
    // How text carets blink on this desktop.
    virtual CaretBlink CaretBlinkSettings() const { return {}; }
    // How much the desktop enlarges texts (its font resolution over 96 dpi): 1.25 for 120 dpi.
    virtual double TextScale() const { return 1.0; }
};

}  // namespace toolkit
