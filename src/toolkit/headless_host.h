#pragma once
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/host.h"
#include "toolkit/window.h"

namespace toolkit {

// A host without a display, for tests: a virtual clock, input injected synchronously, modal
// windows answered by the test, pictures rendered to PNG files.
class HeadlessHost : public Host {
public:
    HeadlessHost();
    ~HeadlessHost() override;

    // Host
    std::unique_ptr<NativeWindow> CreateNativeWindow(SkinWindowBase& window, NativeWindow* owner,
                                                     const std::string& title) override;
    void Post(std::function<void()> task) override;
    uint64_t NowMs() const override { return now_; }
    TimerHandle StartTimer(unsigned ms, std::function<void()> fn) override;
    void StopTimer(TimerHandle handle) override;
    // Calls the modal handler with the window, then runs posted tasks until the window is
    // closed. A window the handler leaves open with nothing left to run gets a system close
    // (so a forgotten answer fails a test instead of hanging it).
    void RunModalLoop(SkinWindowBase& window, const std::function<bool()>& finished) override;
    Rect WorkAreaNear(const Rect& r) const override;
    CaretBlink CaretBlinkSettings() const override { return caretBlink_; }
    // Advances the virtual clock.
    void Pump(unsigned ms) override { AdvanceTime(ms); }

    double TextScale() const override { return textScale_; }

    // The test's side.
    void SetWorkArea(const Rect& r) { workArea_ = r; }
    // The desktop's text scale for windows created from now on, and the screen's scale
    // factor its windows report.
    void SetTextScale(double scale) { textScale_ = scale; }
    void SetDeviceScale(double scale) { deviceScale_ = scale; }
    double GetDeviceScale() const { return deviceScale_; }
    // While set, the desktop places the windows, as on Wayland: they cannot be moved, know no
    // screen position, and ask the desktop to centre them.
    void SetDesktopPlacesWindows(bool places) { desktopPlaces_ = places; }
    // The last centring the window asked of the desktop: over that owner, or nullptr for the
    // screen; nullopt when it asked none.
    std::optional<NativeWindow*> CentredByDesktopOver(const SkinWindowBase& window) const;
    // Answers modal windows; called once per modal window when its loop starts.
    void SetModalHandler(std::function<void(SkinWindowBase&)> handler) { modalHandler_ = std::move(handler); }
    // Runs posted tasks (also those posted while running) until none is left; returns how many ran.
    size_t RunPending();
    // Moves the clock forward, firing due timers in time order (and posted tasks between them).
    void AdvanceTime(uint64_t ms);
    // A left click in the middle of the named control (false when it is not visible on screen).
    bool Click(SkinWindowBase& window, const std::string& name);
    void MouseMove(SkinWindowBase& window, Point pt);
    // A press; true when it started a move of the window (caption band).
    bool MouseDown(SkinWindowBase& window, Point pt);
    void MouseUp(SkinWindowBase& window, Point pt);
    // Drags from one client point to another: moves the window when the press is in its caption band.
    void Drag(SkinWindowBase& window, Point from, Point to);
    void KeyPress(SkinWindowBase& window, unsigned key, unsigned modifiers = 0);
    void TypeText(SkinWindowBase& window, const std::string& text);
    void Preedit(SkinWindowBase& window, const std::string& text, int cursor);
    // Presses of the right and the middle button.
    void RightClick(SkinWindowBase& window, Point pt);
    void MiddleClick(SkinWindowBase& window, Point pt);
    // The desktop's keyboard focus coming to or leaving the window.
    void SetActive(SkinWindowBase& window, bool active);
    void SetCaretBlink(const CaretBlink& blink) { caretBlink_ = blink; }
    // The window manager's close (title bar button, Alt+F4 through the window manager).
    void SystemClose(SkinWindowBase& window);
    std::string& Clipboard() { return clipboard_; }
    std::string& Primary() { return primary_; }
    // The pointer shape a window last asked for.
    PointerShape PointerShapeOf(SkinWindowBase& window) const;
    // The popup menu on the screen (nullptr when none). Choosing an entry, or dismissing the
    // menu, takes it down; the choice arrives through the loop like a real one.
    const std::vector<MenuItem>* OpenMenu() const { return menu_ ? &menu_->items : nullptr; }
    Point OpenMenuAt() const { return menu_ ? menu_->at : Point{}; }
    // False (and the menu stays) when no menu is open or the entry is missing or greyed out.
    bool ChooseMenuItem(int id);
    void DismissMenu() { menu_.reset(); }
    size_t ActiveTimerCount() const { return timers_.size(); }
    // How many times windows were repainted (any part) since the start.
    size_t InvalidationCount() const { return invalidations_; }
    bool IsMinimized(SkinWindowBase& window) const;
    const std::string& IconPath() const { return lastIcon_; }
    // The widths of the icon pictures last set as a list.
    const std::vector<int>& IconSizes() const { return iconSizes_; }
    // What the folder chooser answers (nullopt: cancelled), and the title it was shown with.
    void SetFolderChoice(std::optional<std::string> folder) { folderChoice_ = std::move(folder); }
    const std::string& FolderChooserTitle() const { return folderChooserTitle_; }

private:
    friend class HeadlessWindow;
    struct Timer {
        unsigned period;
        uint64_t due;
        std::function<void()> fn;
    };
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::map<TimerHandle, Timer> timers_;
    TimerHandle nextTimer_ = 1;
    uint64_t now_ = 0;
    Rect workArea_{0, 0, 1920, 1040};
    double textScale_ = 1.0;
    double deviceScale_ = 1.0;
    bool desktopPlaces_ = false;
    std::function<void(SkinWindowBase&)> modalHandler_;
    struct Menu {
        Point at;
        std::vector<MenuItem> items;
        std::function<void(int)> chosen;
    };
    std::string clipboard_;
    std::string primary_;
    std::optional<Menu> menu_;
    CaretBlink caretBlink_;
    size_t invalidations_ = 0;
    std::string lastIcon_;
    std::vector<int> iconSizes_;
    std::optional<std::string> folderChoice_;
    std::string folderChooserTitle_;
};

}  // namespace toolkit
