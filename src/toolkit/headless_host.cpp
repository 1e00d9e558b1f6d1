/*
 * Simulates a desktop host in memory, for tests. Windows record their state, and some of it lands
 * in the host's own fields, instead of drawing. Posted work waits in a locked queue until
 * RunPending drains it. Timers run on a simulated clock that only AdvanceTime moves. Input helpers
 * call the window's own handlers directly. Clipboard answers and chosen menu entries are delivered
 * through the queue, so a test must call RunPending or AdvanceTime before it sees them.
 */
#include "toolkit/headless_host.h"

#include <algorithm>

#include "base/debug_log.h"

namespace toolkit {

// A screenless native window: each call either sets a field here or writes into the host
// (invalidation count, icon, clipboard, menu) for a test to inspect.
class HeadlessWindow : public NativeWindow {
public:
    HeadlessWindow(HeadlessHost& host, SkinWindowBase& window) : host_(host), window_(window) {}
    // Nothing is drawn here: a window shown counts as drawn.
    void Show(bool show) override {
        shown_ = show;
        if (show) window_.FirstFrameDrawn();
    }
    bool IsShown() const override { return shown_; }
    void Move(Point topLeft) override {
        // While the host lets the desktop place windows, moves are ignored and the stored position
        // stays where it was.
        if (!host_.desktopPlaces_) pos_ = topLeft;
    }
    Rect GetRect() const override {
        Size s = window_.GetClientSize();
        // The position is the last accepted Move (the origin until then) and the size is the
        // window's client size.
        return Rect::FromXYWH(pos_.x, pos_.y, s.cx, s.cy);
    }
    double DeviceScale() const override { return host_.deviceScale_; }
    bool HasScreenPosition() const override { return !host_.desktopPlaces_; }
    void CentreByDesktop(NativeWindow* owner) override { centredOver_ = owner; }
    std::optional<NativeWindow*> CentredOver() const { return centredOver_; }
    void Invalidate(const Rect&) override { ++host_.invalidations_; }
    void UpdateFrame() override {}
    void Minimize() override { minimized_ = true; }
    bool IsMinimized() const override { return minimized_; }
    void BringToFront() override { minimized_ = false; }
    void SetIcon(const Image&) override { host_.lastIcon_ = "set"; }
    void SetIcons(const std::vector<std::shared_ptr<Image>>& images) override {
        host_.lastIcon_ = "set";
        host_.iconSizes_.clear();
        // Only each image's width is kept, in the order given.
        for (const auto& image : images) host_.iconSizes_.push_back(image->Width());
    }
    std::optional<std::string> ChooseFolder(const std::string& title) override {
        host_.folderChooserTitle_ = title;
        // Returns whatever the host's folderChoice_ holds, including an empty optional.
        return host_.folderChoice_;
    }
    void SetTitle(const std::string&) override {}
    void SetClipboardText(const std::string& text) override { host_.clipboard_ = text; }
    void RequestClipboardText(std::function<void(std::string)> done) override {
        // Like a real clipboard, the answer arrives later through the loop.
        std::string text = host_.clipboard_;
        // The text is captured now, so a SetClipboardText made before the queue runs does not
        // change this answer.
        host_.Post([done = std::move(done), text] { done(text); });
    }
    void SetPrimaryText(const std::string& text) override { host_.primary_ = text; }
    void RequestPrimaryText(std::function<void(std::string)> done) override {
        std::string text = host_.primary_;
        host_.Post([done = std::move(done), text] { done(text); });
    }
    void SetPointerShape(PointerShape shape) override { pointer_ = shape; }
    PointerShape Pointer() const { return pointer_; }
    void ShowMenu(Point at, const std::vector<MenuItem>& items, std::function<void(int)> chosen) override {
        // One menu at a time, as on a desktop: a new one replaces the old.
        host_.menu_ = HeadlessHost::Menu{at, items, std::move(chosen)};
    }

private:
    HeadlessHost& host_;
    SkinWindowBase& window_;
    Point pos_;
    std::optional<NativeWindow*> centredOver_;
    bool shown_ = false;
    bool minimized_ = false;
    PointerShape pointer_ = PointerShape::Arrow;
};

HeadlessHost::HeadlessHost() = default;
HeadlessHost::~HeadlessHost() = default;

std::unique_ptr<NativeWindow> HeadlessHost::CreateNativeWindow(SkinWindowBase& window, NativeWindow*,
                                                               const std::string&) {
    return std::make_unique<HeadlessWindow>(*this, window);
}

void HeadlessHost::Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This only queues under the lock and may be called from any thread; the task runs later
    // inside RunPending.
    tasks_.push_back(std::move(task));
}

Host::TimerHandle HeadlessHost::StartTimer(unsigned ms, std::function<void()> fn) {
    TimerHandle handle = nextTimer_++;
    timers_[handle] = Timer{ms, now_ + ms, std::move(fn)};
    return handle;
}

void HeadlessHost::StopTimer(TimerHandle handle) { timers_.erase(handle); }

// Takes one task at a time and runs it with the lock released, so a task may Post more; those run
// in the same call. Returns how many tasks ran.
size_t HeadlessHost::RunPending() {
    size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++count;
    }
    return count;
}

// Fires due timers in time order, each at its due time, then leaves the clock at the end. Example:
// a 100 ms timer started at 0, then AdvanceTime(250), fires at 100 and 200, is next due at 300,
// and the clock ends at 250.
void HeadlessHost::AdvanceTime(uint64_t ms) {
    const uint64_t end = now_ + ms;
    RunPending();
    for (;;) {
        // The earliest due timer (ties: the one started first).
        TimerHandle next = 0;
        uint64_t due = 0;
        for (const auto& [handle, timer] : timers_) {
            if (timer.due <= end && (next == 0 || timer.due < due)) {
                next = handle;
                due = timer.due;
            }
        }
        if (next == 0) break;
        now_ = due;
        Timer& timer = timers_[next];
        // The next due time is set before the callback runs, so a callback that restarts its own
        // timer replaces this entry.
        timer.due += timer.period;
        auto fn = timer.fn;  // the callback may stop or restart its own timer
        fn();
        RunPending();
    }
    now_ = end;
}

// There is no nested loop here: the test's modalHandler_, when set, gets one chance to finish the
// window. A window still open afterwards is closed the way the system close button would close it,
// so the caller never waits.
void HeadlessHost::RunModalLoop(SkinWindowBase& window, const std::function<bool()>& finished) {
    RunPending();
    if (!finished() && modalHandler_) {
        auto handler = modalHandler_;
        handler(window);
    }
    RunPending();
    if (!finished()) {
        MV_LOG("headless: modal window %s left open, closing it\r\n", window.GetSkinFile().c_str());
        window.OnSystemClose();
        RunPending();
    }
}

Rect HeadlessHost::WorkAreaNear(const Rect&) const { return workArea_; }

// Returns nothing for a window whose native part is not a HeadlessWindow, or one never centred;
// the value held may be a null owner.
std::optional<NativeWindow*> HeadlessHost::CentredByDesktopOver(const SkinWindowBase& window) const {
    auto* native = dynamic_cast<const HeadlessWindow*>(window.GetNative());
    return native ? native->CentredOver() : std::nullopt;
}

bool HeadlessHost::Click(SkinWindowBase& window, const std::string& name) {
    // Layout is brought up to date first, so the control's position is current.
    window.EnsureLayout();
    Control* c = window.FindControl(name);
    if (!c || !c->IsVisibleOnScreen()) return false;
    const Rect& r = c->GetPos();
    // Clicks the centre, e.g. a control at (10,20)-(30,40) is clicked at (20,30).
    Point pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    MouseMove(window, pt);
    MouseDown(window, pt);
    MouseUp(window, pt);
    return true;
}

void HeadlessHost::MouseMove(SkinWindowBase& window, Point pt) { window.OnMouseMove(pt); }

bool HeadlessHost::MouseDown(SkinWindowBase& window, Point pt) { return window.OnMouseDown(pt); }

void HeadlessHost::MouseUp(SkinWindowBase& window, Point pt) { window.OnMouseUp(pt); }

void HeadlessHost::Drag(SkinWindowBase& window, Point from, Point to) {
    window.OnMouseMove(from);
    // A handled press starts a window move: the window shifts by the drag offset, e.g. from
    // (100,100) with a drag from (5,5) to (25,15) it lands at (120,110).
    if (window.OnMouseDown(from)) {
        Rect r = window.GetWindowRect();
        window.GetNative()->Move({r.left + to.x - from.x, r.top + to.y - from.y});
        window.ControlChanged();
        // The window manager owns the pointer during a move; the window sees no release.
        return;
    }
    window.OnMouseMove(to);
    window.OnMouseUp(to);
}

void HeadlessHost::KeyPress(SkinWindowBase& window, unsigned key, unsigned modifiers) {
    window.OnKeyDown(key, modifiers);
}

void HeadlessHost::TypeText(SkinWindowBase& window, const std::string& text) { window.OnTextInput(text); }

void HeadlessHost::Preedit(SkinWindowBase& window, const std::string& text, int cursor) {
    window.OnPreedit(text, cursor);
}

void HeadlessHost::RightClick(SkinWindowBase& window, Point pt) { window.OnContextMenu(pt); }

void HeadlessHost::MiddleClick(SkinWindowBase& window, Point pt) { window.OnMiddleClick(pt); }

void HeadlessHost::SetActive(SkinWindowBase& window, bool active) { window.OnActivate(active); }

PointerShape HeadlessHost::PointerShapeOf(SkinWindowBase& window) const {
    auto* native = dynamic_cast<HeadlessWindow*>(window.GetNative());
    return native ? native->Pointer() : PointerShape::Arrow;
}

bool HeadlessHost::ChooseMenuItem(int id) {
    if (!menu_) return false;
    // A greyed-out entry takes no click, and the menu stays open, as on a desktop.
    auto it = std::find_if(menu_->items.begin(), menu_->items.end(),
                           [id](const MenuItem& item) { return item.id == id && !item.label.empty(); });
    // Entries with an empty label never match, and a disabled entry returns false.
    if (it == menu_->items.end() || !it->enabled) return false;
    // The choice reaches its callback only through the queue, but the menu closes at once.
    Post([chosen = std::move(menu_->chosen), id] { chosen(id); });
    menu_.reset();
    return true;
}

void HeadlessHost::SystemClose(SkinWindowBase& window) { window.OnSystemClose(); }

bool HeadlessHost::IsMinimized(SkinWindowBase& window) const {
    // A window with no native part counts as not minimized.
    return window.GetNative() && window.GetNative()->IsMinimized();
}

}  // namespace toolkit
