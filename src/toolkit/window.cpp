/*
 * Builds a window from a layout: Create reads the layout through the resources, makes the control
 * tree, asks the Host for a native window and initialises the controls, and later calls show it,
 * route the host's input to controls and eventually close it. Input is routed through three
 * control pointers: hot_ for the control under the pointer, capture_ for the one that took a
 * press, and focus_ for keys and text. Everything handed to the host for later (posted messages,
 * notifications, tasks, timers, clipboard and menu answers) captures a weak_ptr to life_ and is
 * dropped once the window is gone, most also once it is closed. Closing goes through a posted
 * kMsgClose and Destroy, while the control tree stays until the destructor.
 */
#include "toolkit/window.h"

#include <algorithm>
#include <cmath>

#include "base/debug_log.h"
#include "platform/text.h"
#include "toolkit/accessibility.h"
#include "toolkit/automation.h"
#include "toolkit/window_placement.h"

namespace toolkit {

// life_ holds a pointer to this window; callbacks keep only weak_ptrs to it, so resetting it in
// the destructor makes every pending callback see the window as gone.
SkinWindowBase::SkinWindowBase() : life_(std::make_shared<SkinWindowBase*>(this)) {}

// tearingDown_ is set first so that the ControlDestroyed calls made while root_ is released below
// only reach the accessibility observer, skipping timer and pointer bookkeeping for a map that is
// already cleared.
SkinWindowBase::~SkinWindowBase() {
    tearingDown_ = true;
    life_.reset();
    for (auto& [key, handle] : timers_) {
        if (host_) host_->StopTimer(handle);
    }
    timers_.clear();
    focus_ = hot_ = capture_ = nullptr;
    automation::Unregister(this);
    native_.reset();
    root_.reset();
}

std::shared_ptr<const ResourceProvider> SkinWindowBase::GetResources() const { return DefaultResources(); }

std::unique_ptr<Control> SkinWindowBase::CreateControl(const std::string& className) {
    (void)className;
    return nullptr;
}

// The focused control sees a key first; Tab, Escape and Alt+F4 are acted on only when it leaves
// the key unhandled. Ctrl+Tab or Alt+Tab is not treated as Tab and falls through to return false.
bool SkinWindowBase::HandleMessage(Message& m) {
    if (m.id == kMsgClose) {
        // The close code travels as int to intptr_t to uintptr_t and back, so negative codes such
        // as kCloseBySystem survive the trip.
        Destroy(static_cast<int>(static_cast<intptr_t>(m.wParam)));
        return true;
    }
    if (m.id == kMsgKeyDown) {
        unsigned key = static_cast<unsigned>(m.wParam), mods = static_cast<unsigned>(m.lParam);
        if (focus_ && focus_->IsEnabled() && focus_->IsVisibleOnScreen()) {
            Event e{EventType::KeyDown};
            e.key = key;
            e.modifiers = mods;
            focus_->DoEvent(e);
            if (e.handled) return true;
        }
        if (key == kKeyTab && (mods & (kModControl | kModAlt)) == 0) {
            MoveFocus((mods & kModShift) != 0);
            ShowFocusCues(true);
            return true;
        }
        if (key == kKeyEscape || (key == kKeyF4 && (mods & kModAlt))) {
            // Close only posts kMsgClose, so the window is destroyed later, from the loop, after
            // this handler has returned.
            Close(kCloseBySystem);
            return true;
        }
        return false;
    }
    if (m.id >= kMsgUser) return HandleCustomMessage(m);
    return false;
}

bool SkinWindowBase::HandleCustomMessage(Message& m) {
    (void)m;
    return false;
}

void SkinWindowBase::Notify(Notification& n) {
    if (n.type == "click") OnClick(n);
}

void SkinWindowBase::OnClick(Notification& n) {
    if (!n.sender) return;
    if (n.sender->GetName() == "closebtn") Close(0);
    else if (n.sender->GetName() == "minbtn") Minimize();
}

// Refuses a second call once a native window exists. The image cache is made before the layout so
// both use the same resources. Controls are collected into a list before Init runs, so Init calls
// that change the tree do not run during the walk over it. Failing to load leaves no native
// window.
bool SkinWindowBase::Create(Host& host, const std::string& title, SkinWindowBase* owner) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    if (native_) return false;
    host_ = &host;
    owner_ = owner;
    title_ = title;
    auto resources = GetResources();
    images_ = std::make_unique<ImageCache>(resources);
    std::string file = GetSkinFile();
    std::optional<std::string> xml = resources ? resources->Read(file) : std::nullopt;
    if (!xml) {
        MV_LOG("layout %s not found\r\n", file.c_str());
        return false;
    }
    std::string error;
    attributes_ = WindowAttributes{};
    root_ = LoadLayout(
        *xml, attributes_, [this](const std::string& c) { return CreateControl(c); }, &error);
    if (!root_) {
        MV_LOG("layout %s: %s\r\n", file.c_str(), error.c_str());
        return false;
    }
    // The root is attached with no parent first; every control in the tree is then attached to
    // this window under its own parent.
    root_->AttachTo(this, nullptr);
    root_->ForEach([this](Control& c) { c.AttachTo(this, c.GetParent()); });
    closed_ = false;
    textScale_ = host.TextScale();
    native_ = host.CreateNativeWindow(*this, owner ? owner->GetNative() : nullptr, title);
    automation::Register(this);
    CenterOnWorkArea();
    if (!attributes_.icon.empty()) SetIcon(attributes_.icon);
    InitWindow();
    EnsureLayout();
    std::vector<Control*> all;
    root_->ForEach([&all](Control& c) { all.push_back(&c); });
    for (Control* c : all) c->Init();
    controlsInitialised_ = true;
    SendNotify(root_.get(), "windowinit");
    ControlChanged();
    return true;
}

void SkinWindowBase::Show(bool show) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    if (!native_) return;
    EnsureLayout();
    native_->Show(show);
    ControlChanged();
}

bool SkinWindowBase::IsShown() const { return native_ && native_->IsShown(); }

int SkinWindowBase::ShowModal() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // Closed before it ran: returns the stored close code without showing anything.
    if (!native_ || closed_) return closeCode_;
    modal_ = true;
    if (owner_) {
        // Raising the owner's modalChildren_ makes the owner's IsInputEnabled false until the loop
        // ends; with two nested dialogs the count is 2.
        ++owner_->modalChildren_;
        owner_->modalWindows_.push_back(this);
        native_->SetModalFor(owner_->GetNative());
    }
    Show(true);
    BringToFront();  // a modal window takes the keyboard
    std::weak_ptr<SkinWindowBase*> alive = life_;
    // The condition checks expiry before reading closed_, so it never reads a member of a window
    // destroyed inside the loop.
    host_->RunModalLoop(*this, [this, alive] { return alive.expired() || closed_; });
    if (owner_) {
        --owner_->modalChildren_;
        std::erase(owner_->modalWindows_, this);
        if (owner_->GetNative() && owner_->IsShown()) owner_->BringToFront();
    }
    modal_ = false;
    automation::MarkDirty(*host_);
    return closeCode_;
}

// Closing twice is harmless: once the first message has run Destroy, the posted lambda drops the
// second because closed_ is set.
void SkinWindowBase::Close(int code) { PostMessage(kMsgClose, static_cast<uintptr_t>(static_cast<intptr_t>(code))); }

void SkinWindowBase::PostMessage(unsigned id, uintptr_t wParam, intptr_t lParam) {
    if (!host_) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    // Messages posted after Destroy, or after the window is gone, are dropped when they come up.
    host_->Post([alive, id, wParam, lParam] {
        auto self = alive.lock();
        if (!self || (*self)->closed_) return;
        (*self)->DispatchMessage(Message{id, wParam, lParam});
    });
}

void SkinWindowBase::PostToWindow(std::function<void()> task) {
    if (!host_) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    // The lambda owns the task, so the task is destroyed with it whether it ran or was dropped.
    host_->Post([alive, task = std::move(task)] {
        auto self = alive.lock();
        if (!self || (*self)->closed_) return;
        task();
    });
}

void SkinWindowBase::CloseModalWindows(int code) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // Walked in reverse, so the most recently opened modal window, the one on top, is closed
    // first.
    for (auto it = modalWindows_.rbegin(); it != modalWindows_.rend(); ++it) (*it)->Close(code);
}

bool SkinWindowBase::DispatchMessage(Message message) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    return HandleMessage(message);
}

void SkinWindowBase::SendNotify(Control* sender, const std::string& type, uintptr_t wParam, intptr_t lParam,
                                bool queued) {
    Notification n{type, sender, wParam, lParam};
    if (!queued) {
        Notify(n);
        return;
    }
    if (!host_) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    // The notification is copied into the posted lambda, so it does not depend on the caller's
    // stack after SendNotify returns.
    host_->Post([alive, n]() mutable {
        auto self = alive.lock();
        if (!self || (*self)->closed_) return;
        (*self)->Notify(n);
    });
}

Control* SkinWindowBase::FindControl(const std::string& name) const {
    if (!root_ || name.empty()) return nullptr;
    Control* found = nullptr;
    // Keeps the first match in ForEach order, so with duplicate names the earlier control wins.
    root_->ForEach([&](Control& c) {
        if (!found && c.GetName() == name) found = &c;
    });
    return found;
}

bool SkinWindowBase::SetTimer(Control* control, unsigned id, unsigned ms) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    if (!host_ || !control || closed_) return false;
    // Killing first turns a repeated SetTimer for the same pair into a restart. An interval of 0
    // is raised to 1 ms.
    KillTimer(control, id);
    std::weak_ptr<SkinWindowBase*> alive = life_;
    Host::TimerHandle handle = host_->StartTimer(std::max(1u, ms), [alive, control, id] {
        auto self = alive.lock();
        // The callback holds a raw control pointer; DispatchTimer checks timers_ before using it,
        // so a timer killed or a control removed in the meantime is ignored.
        if (self) (*self)->DispatchTimer(control, id);
    });
    timers_[{control, id}] = handle;
    return true;
}

void SkinWindowBase::KillTimer(Control* control, unsigned id) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    auto it = timers_.find({control, id});
    if (it == timers_.end()) return;
    // host_ is not checked here: an entry exists only if SetTimer succeeded, which required host_.
    host_->StopTimer(it->second);
    timers_.erase(it);
}

void SkinWindowBase::KillTimers(Control* control) {
    // erase returns the next iterator, which keeps the walk valid while entries are removed.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == control) {
            host_->StopTimer(it->second);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool SkinWindowBase::HasTimer(Control* control, unsigned id) const { return timers_.count({control, id}) != 0; }

void SkinWindowBase::DispatchTimer(Control* control, unsigned id) {
    if (!timers_.count({control, id})) return;  // stopped meanwhile
    Event e{EventType::Timer};
    e.timerId = id;
    control->DoEvent(e);
}

void SkinWindowBase::ControlDestroyed(Control* control) {
    // The observer is told even during teardown; only the timer and pointer cleanup is skipped
    // then.
    if (accessibility_) accessibility_->ControlDestroyed(*control);
    if (tearingDown_) return;
    KillTimers(control);
    if (focus_ == control) focus_ = nullptr;
    if (hot_ == control) hot_ = nullptr;
    if (capture_ == control) capture_ = nullptr;
}

void SkinWindowBase::SetFocus(Control* control) {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    if (control == focus_) return;
    // A disabled or non-focusable control leaves the focus where it is, while nullptr clears it.
    if (control && (!control->IsFocusable() || !control->IsEnabled())) return;
    Control* old = focus_;
    // focus_ changes before the old control gets KillFocus, so its handlers already see the new
    // focus.
    focus_ = control;
    if (old) {
        old->SetFocusedState(false);
        Event e{EventType::KillFocus};
        old->DoEvent(e);
        SendNotify(old, "killfocus");
    }
    if (native_) native_->SetTextInputActive(WantsTextInput());
    if (control) {
        control->SetFocusedState(true);
        Event e{EventType::SetFocus};
        control->DoEvent(e);
        // Places the input method's candidate window at the edit's caret.
        if (auto* edit = dynamic_cast<Edit*>(control); edit && native_) native_->SetTextInputArea(edit->CaretRect());
        SendNotify(control, "setfocus");
    }
}

void SkinWindowBase::MoveFocus(bool backwards) {
    if (!root_) return;
    std::vector<Control*> order;
    // The tab order is the tree order of focusable, enabled, visible controls.
    root_->ForEach([&](Control& c) {
        if (c.IsFocusable() && c.IsEnabled() && c.IsVisibleOnScreen()) order.push_back(&c);
    });
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), focus_);
    size_t index;
    // Example with three candidates: focus at 0 going backwards gives (0+3-1)%3 = 2; going
    // forwards from 2 gives (2+1)%3 = 0. Without a focused candidate, forwards picks the first and
    // backwards the last.
    if (it == order.end()) index = backwards ? order.size() - 1 : 0;
    else {
        size_t at = static_cast<size_t>(it - order.begin());
        index = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
    }
    SetFocus(order[index]);
}

void SkinWindowBase::CenterOnOwner() {
    if (!native_) return;
    NativeWindow* ownerNative = owner_ ? owner_->GetNative() : nullptr;
    const bool overOwner = ownerNative && !ownerNative->IsMinimized();
    if (!native_->HasScreenPosition()) {
        // Positions mean nothing here: the desktop does the same centring for us.
        native_->CentreByDesktop(overOwner ? ownerNative : nullptr);
        ControlChanged();
        return;
    }
    const Rect self = native_->GetRect();
    std::optional<Rect> reference;
    if (overOwner) reference = ownerNative->GetRect();
    // The work area is the one nearest the owner when there is one, even a minimised owner,
    // otherwise the one nearest the window itself.
    const Rect work = host_->WorkAreaNear(ownerNative ? ownerNative->GetRect() : self);
    const Rect placed = CenteredRect(self, work, reference);
    native_->Move({placed.left, placed.top});
    ControlChanged();
}

void SkinWindowBase::CenterOnWorkArea() {
    SkinWindowBase* owner = owner_;
    // With owner_ cleared for the call, CenterOnOwner centres on the work area alone; the owner is
    // restored afterwards.
    owner_ = nullptr;
    CenterOnOwner();
    owner_ = owner;
}

void SkinWindowBase::Minimize() {
    if (native_) native_->Minimize();
}

void SkinWindowBase::BringToFront() {
    if (native_) native_->BringToFront();
}

void SkinWindowBase::ShowFocusCues(bool show) {
    if (focusCues_ == show) return;
    focusCues_ = show;
    // Only the focused control draws a focus mark, so only it is repainted.
    if (focus_) focus_->Invalidate();
}

void SkinWindowBase::SetIcons(const std::vector<std::string>& imagePaths) {
    if (!native_ || !images_) return;
    std::vector<std::shared_ptr<Image>> images;
    for (const std::string& path : imagePaths) {
        if (auto image = images_->Get(path)) images.push_back(std::move(image));
    }
    // The native icons are left unchanged when none of the paths resolves to an image.
    if (!images.empty()) native_->SetIcons(images);
}

std::optional<std::string> SkinWindowBase::ChooseFolder(const std::string& title) {
    if (!native_) return std::nullopt;
    return native_->ChooseFolder(title);
}

void SkinWindowBase::SetIcon(const std::string& imagePath) {
    if (!native_ || !images_) return;
    if (auto image = images_->Get(imagePath)) native_->SetIcon(*image);
}

bool SkinWindowBase::SetIconPng(const std::string& pngBytes) {
    auto image = DecodePng(pngBytes);
    if (!image || !native_) return false;
    native_->SetIcon(*image);
    return true;
}

void SkinWindowBase::PumpMessages(unsigned ms) {
    if (host_) host_->Pump(ms);
}

Rect SkinWindowBase::GetWindowRect() const {
    if (!native_) return Rect::FromXYWH(0, 0, attributes_.size.cx, attributes_.size.cy);
    return native_->GetRect();
}

Size SkinWindowBase::MeasureText(const std::string& text, int fontId) const {
    FontSpec font = attributes_.fonts.Get(fontId);
    // Example: a 12 pt font at scale 1.25 is measured at lround(15.0) = 15; the size never drops
    // below 1.
    if (textScale_ != 1.0) font.size = std::max(1, static_cast<int>(std::lround(font.size * textScale_)));
    return toolkit::MeasureText(text, font);
}

void SkinWindowBase::SetTextScale(double scale) {
    if (scale == textScale_) return;
    textScale_ = scale;
    NeedUpdate();
}

double SkinWindowBase::DeviceScale() const { return native_ ? native_->DeviceScale() : 1.0; }

void SkinWindowBase::SetShadow(const ShadowSettings& shadow) {
    attributes_.shadow = shadow;
    if (native_) native_->UpdateFrame();
}

void SkinWindowBase::EnsureLayout() {
    // The layout is redone only after NeedUpdate marked it dirty; the root always fills the client
    // size.
    if (!layoutDirty_ || !root_) return;
    layoutDirty_ = false;
    root_->SetPos(Rect::FromXYWH(0, 0, attributes_.size.cx, attributes_.size.cy));
}

void SkinWindowBase::PaintClient(cairo_t* cr, const Rect& clip, std::vector<DrawnText>* texts) {
    if (!root_) return;
    EnsureLayout();
    // save and restore keep the clip from leaking into the caller's later drawing on cr.
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.Width(), clip.Height());
    cairo_clip(cr);
    Painter painter(cr, attributes_.fonts, *images_, SurfaceDeviceScale(cr), textScale_);
    painter.RecordTexts(texts);
    root_->Paint(painter);
    cairo_restore(cr);
}

cairo_surface_t* SkinWindowBase::RenderToSurface(bool withShadow, double scale, std::vector<DrawnText>* texts) {
    Rect m = withShadow ? attributes_.shadow.Margins() : Rect{};
    Size s = attributes_.size;
    scale = std::clamp(scale, 0.25, 8.0);
    // The small epsilon keeps exact products from rounding up: 100 × 1.5 gives 150, while 101 ×
    // 1.5 = 151.5 gives 152.
    auto pixels = [scale](int n) { return static_cast<int>(std::ceil(n * scale - 1e-9)); };
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(s.cx + m.left + m.right),
                                                          pixels(s.cy + m.top + m.bottom));
    // With the device scale set, everything below draws in layout pixels while the surface holds
    // scale times as many.
    if (scale != 1.0) cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    if (withShadow && images_)
        PaintShadow(cr, Rect::FromXYWH(m.left, m.top, s.cx, s.cy), attributes_.shadow, attributes_.roundCorner,
                    *images_);
    // The client area starts after the shadow's left and top margins; with a shadow, painting is
    // clipped to the rounded outline so the corners stay clear.
    cairo_translate(cr, m.left, m.top);
    if (withShadow) {
        RoundedRectPath(cr, Rect::FromXYWH(0, 0, s.cx, s.cy), attributes_.roundCorner);
        cairo_clip(cr);
    }
    PaintClient(cr, Rect::FromXYWH(0, 0, s.cx, s.cy), texts);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The caller owns the surface and must destroy it, as RenderToPng does.
    return surface;
}

bool SkinWindowBase::RenderToPng(const std::string& path, bool withShadow, double scale) {
    // PaintClient dereferences images_, so nothing is rendered without it.
    if (!root_ || !images_) return false;
    cairo_surface_t* surface = RenderToSurface(withShadow, scale);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

void SkinWindowBase::OnMouseMove(Point pt) {
    if (!root_ || closed_) return;
    EnsureLayout();
    // While a control holds the capture it gets every move, and hot tracking pauses.
    if (capture_) {
        Event e{EventType::MouseMove, pt};
        capture_->DoEvent(e);
        return;
    }
    // While a modal child runs, or over a disabled control, hit is nullptr, so the current hot
    // control receives MouseLeave.
    Control* hit = IsInputEnabled() ? root_->FindControlAt(pt) : nullptr;
    if (hit && !hit->IsEnabled()) hit = nullptr;
    if (hit == hot_) {
        if (hit) {
            Event e{EventType::MouseMove, pt};
            hit->DoEvent(e);
        }
        UpdatePointer();
        return;
    }
    if (hot_) {
        Event e{EventType::MouseLeave, pt};
        hot_->DoEvent(e);
    }
    hot_ = hit;
    if (hot_) {
        Event e{EventType::MouseEnter, pt};
        hot_->DoEvent(e);
    }
    UpdatePointer();
}

void SkinWindowBase::UpdatePointer() {
    // A drag keeps the shape of the control it started on.
    Control* under = capture_ ? capture_ : hot_;
    PointerShape shape = under ? under->GetPointerShape() : PointerShape::Arrow;
    // The shape is cached so the native window is only told of changes.
    if (shape == pointer_) return;
    pointer_ = shape;
    if (native_) native_->SetPointerShape(shape);
}

bool SkinWindowBase::OnMouseDown(Point pt) {
    if (!root_ || closed_ || !IsInputEnabled()) return false;
    EnsureLayout();
    // The move first brings the hot control up to date, so it has had MouseEnter before the press.
    OnMouseMove(pt);
    Control* hit = root_->FindControlAt(pt);
    ShowFocusCues(false);
    if (hit && hit->IsEnabled()) {
        capture_ = hit;
        if (hit->IsFocusable()) SetFocus(hit);
        Event e{EventType::ButtonDown, pt};
        hit->DoEvent(e);
        // A press taken by a control never drags the window; a disabled control under the pointer
        // does not either.
        return false;
    }
    // Outside any control that takes the pointer: the caption band moves the window.
    return !hit && pt.y >= 0 && pt.y < attributes_.caption;
}

void SkinWindowBase::OnMouseUp(Point pt) {
    if (!root_ || closed_) return;
    Control* target = capture_;
    // The capture is released before ButtonUp, so the handler already runs without it.
    capture_ = nullptr;
    if (target) {
        Event e{EventType::ButtonUp, pt};
        target->DoEvent(e);
    }
    // The move after the release re-evaluates the hot control, and is skipped if the ButtonUp
    // handler closed the window.
    if (!closed_) OnMouseMove(pt);
}

void SkinWindowBase::OnMouseLeave() {
    // During a drag the pointer leaving the window keeps the capture and the hot control.
    if (capture_) return;
    if (hot_) {
        Event e{EventType::MouseLeave};
        hot_->DoEvent(e);
        hot_ = nullptr;
    }
}

void SkinWindowBase::OnContextMenu(Point pt) {
    if (!root_ || closed_ || !IsInputEnabled()) return;
    EnsureLayout();
    Control* hit = root_->FindControlAt(pt);
    if (!hit || !hit->IsEnabled()) return;
    Event e{EventType::ContextMenu, pt};
    hit->DoEvent(e);
}

void SkinWindowBase::OnMiddleClick(Point pt) {
    if (!root_ || closed_ || !IsInputEnabled()) return;
    EnsureLayout();
    Control* hit = root_->FindControlAt(pt);
    if (!hit || !hit->IsEnabled()) return;
    Event e{EventType::MiddleClick, pt};
    hit->DoEvent(e);
}

void SkinWindowBase::OnActivate(bool active) {
    // Only real changes reach the focused control.
    if (active == active_ || closed_) return;
    active_ = active;
    if (focus_) {
        Event e{EventType::ActiveChanged};
        focus_->DoEvent(e);
    }
}

void SkinWindowBase::OnKeyDown(unsigned key, unsigned modifiers) {
    if (closed_ || !IsInputEnabled()) return;
    // Keys go through DispatchMessage so that a subclass's HandleMessage sees them before the base
    // does.
    DispatchMessage(Message{kMsgKeyDown, key, static_cast<intptr_t>(modifiers)});
}

void SkinWindowBase::OnTextInput(const std::string& text) {
    if (closed_ || !IsInputEnabled() || !focus_) return;
    Event e{EventType::Text};
    e.text = text;
    focus_->DoEvent(e);
    // The text may have moved the caret, so the input method's area follows it.
    if (auto* edit = dynamic_cast<Edit*>(focus_); edit && native_) native_->SetTextInputArea(edit->CaretRect());
}

void SkinWindowBase::OnPreedit(const std::string& text, int cursor) {
    if (closed_ || !focus_) return;
    Event e{EventType::Preedit};
    e.text = text;
    e.cursor = cursor;
    focus_->DoEvent(e);
}

void SkinWindowBase::OnSystemClose() {
    if (closed_ || !IsInputEnabled()) return;
    // Handled directly rather than posted, with the same close code as Escape and Alt+F4.
    DispatchMessage(Message{kMsgClose, static_cast<uintptr_t>(static_cast<intptr_t>(kCloseBySystem)), 0});
}

bool SkinWindowBase::WantsTextInput() const { return dynamic_cast<Edit*>(focus_) != nullptr; }

void SkinWindowBase::SetClipboardText(const std::string& text) {
    if (native_) native_->SetClipboardText(text);
}

void SkinWindowBase::RequestClipboardText(std::function<void(std::string)> done) {
    if (!native_) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    // The answer is dropped if the window is gone by the time it arrives.
    native_->RequestClipboardText([alive, done = std::move(done)](std::string text) {
        if (alive.lock()) done(std::move(text));
    });
}

void SkinWindowBase::SetPrimaryText(const std::string& text) {
    if (native_) native_->SetPrimaryText(text);
}

void SkinWindowBase::RequestPrimaryText(std::function<void(std::string)> done) {
    if (!native_) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    native_->RequestPrimaryText([alive, done = std::move(done)](std::string text) {
        if (alive.lock()) done(std::move(text));
    });
}

void SkinWindowBase::ShowMenu(Control* control, Point at, const std::vector<MenuItem>& items,
                              std::function<void(int)> chosen) {
    if (!native_ || closed_ || items.empty()) return;
    std::weak_ptr<SkinWindowBase*> alive = life_;
    native_->ShowMenu(at, items, [alive, control, chosen = std::move(chosen)](int id) {
        // The control may have gone with the focus while the menu was open; a destroyed
        // control never keeps the focus.
        auto window = alive.lock();
        // The first check covers a window already destroyed, the third a window closed but not yet
        // destroyed.
        if (window && *window && !(*window)->closed_ && (*window)->focus_ == control) chosen(id);
    });
}

void SkinWindowBase::Invalidate(const Rect& r) {
    if (native_ && !closed_) native_->Invalidate(r);
}

void SkinWindowBase::NeedUpdate() {
    layoutDirty_ = true;
    // The whole client area is repainted, since the layout may have moved every control.
    if (native_ && !closed_) native_->Invalidate(Rect::FromXYWH(0, 0, attributes_.size.cx, attributes_.size.cy));
    ControlChanged();
}

void SkinWindowBase::FirstFrameDrawn() {
    ZENTRAVO_CHECK_SEQUENCE(sequence_);
    // Later calls are ignored, so OnFirstFrame runs once per window.
    if (firstFrameDrawn_) return;
    firstFrameDrawn_ = true;
    // Posted behind the automation view's rewrite that the frame asked for, so that whatever
    // OnFirstFrame does comes after the frame is known to be on the screen.
    PostToWindow([this] { OnFirstFrame(); });
}

void SkinWindowBase::ControlChanged() {
    // The automation view is only marked while a native window exists and the window is open.
    if (host_ && native_ && !closed_) automation::MarkDirty(*host_);
    if (accessibility_) accessibility_->ControlsChanged();
}

void SkinWindowBase::Destroy(int code) {
    if (closed_) return;
    closed_ = true;
    closeCode_ = code;
    // Timers are stopped here, so no timer event reaches a control of a closed window; the control
    // tree itself stays until the destructor.
    for (auto& [key, handle] : timers_) host_->StopTimer(handle);
    timers_.clear();
    hot_ = capture_ = nullptr;
    if (native_) native_->Show(false);
    // closed_ is already set, so tasks still queued for this window are dropped when they come up.
    native_.reset();
    automation::Unregister(this);
}

}  // namespace toolkit
