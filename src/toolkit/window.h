#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/sequence_checker.h"
#include "toolkit/control.h"
#include "toolkit/controls.h"
#include "toolkit/host.h"
#include "toolkit/image.h"
#include "toolkit/painter.h"
#include "toolkit/resources.h"

namespace toolkit {

class AccessibilityObserver;

struct Notification {
    std::string type;
    Control* sender = nullptr;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct Message {
    unsigned id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Message ids (the Windows numbers, so that private ids such as kMsgUser + 1000 read as usual).
constexpr unsigned kMsgClose = 0x0010;    // wParam: the close code ShowModal returns
constexpr unsigned kMsgKeyDown = 0x0100;  // wParam: key code, lParam: kMod… bits
constexpr unsigned kMsgUser = 0x0400;     // ids from here on go to HandleCustomMessage
// The close code of a close that no control asked for (window manager, Alt+F4, Escape).
constexpr int kCloseBySystem = -1;

// The <Window> element of a layout.
struct WindowAttributes {
    Size size{400, 300};
    int caption = 0;
    Size roundCorner;
    Size minInfo, maxInfo;
    ShadowSettings shadow;
    FontTable fonts;
    std::string icon;
    // Every attribute as written, in document order.
    std::vector<std::pair<std::string, std::string>> raw;
    // The raw value of an attribute (name compared ignoring case), "" when absent.
    std::string Get(const std::string& name) const;
};

// The drop shadow a layout asks for. Nothing (a disabled shadow) unless "showshadow" is
// exactly "true" ignoring case; then, over the defaults: "shadowimage", with "shadowcorner" and
// "shadowholeoffset" as given, "shadowsize" (-20..20), "shadowsharpness" (0..20),
// "shadowdarkness" (0..255), "shadowposition" (x,y each -20..20) and "shadowcolor" (a colour:
// six digits are opaque). Values outside their ranges are ignored.
ShadowSettings ParseShadowAttributes(const WindowAttributes& attributes);

// Makes controls for element names the toolkit does not know; nullptr skips the element.
using ControlFactory = std::function<std::unique_ptr<Control>(const std::string& className)>;

// Parses a layout. Returns the root control (nullptr on malformed XML or a missing root),
// fills attributes; error receives a description on failure.
std::unique_ptr<Control> LoadLayout(const std::string& xml, WindowAttributes& attributes, const ControlFactory& factory,
                                    std::string* error = nullptr);
// The toolkit's own control for an element name (ignoring case), nullptr when unknown.
std::unique_ptr<Control> CreateBuiltinControl(const std::string& className);

// A window built from a layout. Subclasses answer for the layout and handle notifications.
class SkinWindowBase {
public:
    SkinWindowBase();
    virtual ~SkinWindowBase();
    SkinWindowBase(const SkinWindowBase&) = delete;
    SkinWindowBase& operator=(const SkinWindowBase&) = delete;

    // --- answered by the subclass ---
    virtual std::string GetWindowClassName() const = 0;
    // The layout's path in the resources, for example "MainWnd.xml".
    virtual std::string GetSkinFile() const = 0;
    // Where the layout and its pictures come from; default: DefaultResources().
    virtual std::shared_ptr<const ResourceProvider> GetResources() const;
    // The tree is built and the native window exists (hidden); controls are not initialised yet.
    virtual void InitWindow() {}
    // The window's first picture is on the screen: runs once, from the loop, after that frame
    // (and after the automation view has been told of it). Work that the first picture does not
    // need belongs here rather than in InitWindow.
    virtual void OnFirstFrame() {}
    // Controls for element names the toolkit does not know (compare ignoring case).
    virtual std::unique_ptr<Control> CreateControl(const std::string& className);
    // Every message passes here first; true means handled (stops it). The base closes on
    // kMsgClose, handles keys (focus, Tab, Enter/Space on buttons, Escape and Alt+F4 close
    // with kCloseBySystem) and passes ids >= kMsgUser to HandleCustomMessage.
    virtual bool HandleMessage(Message& message);
    virtual bool HandleCustomMessage(Message& message);
    // Every notification of the window. The base turns "click" into OnClick.
    virtual void Notify(Notification& notification);
    // The base closes the window for a control named "closebtn" (code 0) and minimises it
    // for one named "minbtn".
    virtual void OnClick(Notification& notification);

    // --- operations (on the window's thread unless said otherwise) ---
    // Loads the layout, creates the native window (hidden, centred on the work area), calls
    // InitWindow, initialises the controls and sends "windowinit". False when the layout
    // cannot be loaded.
    bool Create(Host& host, const std::string& title, SkinWindowBase* owner = nullptr);
    void Show(bool show = true);
    // Shows the window, disables the owner's input and runs a nested loop until the window
    // is closed; returns the close code.
    int ShowModal();
    // Posts kMsgClose with the code. Any thread.
    void Close(int code = 0);
    // Delivered later on the window's thread, in order. Any thread.
    void PostMessage(unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Delivers now (window thread) or, queued, later on the window's thread in order (any thread).
    void SendNotify(Control* sender, const std::string& type, uintptr_t wParam = 0, intptr_t lParam = 0,
                    bool queued = false);
    // Runs task later on the window's thread, in order with posted messages and
    // notifications, unless the window has closed or gone by then. The task, and whatever it
    // owns, is destroyed in either case, so data handed over this way is never leaked. Any
    // thread.
    void PostToWindow(std::function<void()> task);
    // Closes every modal window running over this one (the topmost first) with the code.
    void CloseModalWindows(int code);
    // Runs a message now, through HandleMessage.
    bool DispatchMessage(Message message);

    Control* GetRoot() const { return root_.get(); }
    Control* FindControl(const std::string& name) const;
    template <class T>
    T* Find(const std::string& name) const {
        return dynamic_cast<T*>(FindControl(name));
    }

    // Per-control timers: (control, id) runs every ms milliseconds as a timer event of the
    // control (a "timer" notification by default). Setting an existing pair restarts it.
    bool SetTimer(Control* control, unsigned id, unsigned ms);
    void KillTimer(Control* control, unsigned id);
    void KillTimers(Control* control);
    bool HasTimer(Control* control, unsigned id) const;

    void SetFocus(Control* control);
    Control* GetFocus() const { return focus_; }

    // Centres the window over its owner (or the work area when there is none or the owner is
    // minimised) and keeps it inside the work area of the monitor nearest to the owner (see
    // CenteredRect). Only the position changes: the window is neither activated nor raised.
    // Where the desktop places windows itself (Wayland), it is asked to do the same centring.
    void CenterOnOwner();
    void CenterOnWorkArea();
    void Minimize();
    void BringToFront();
    bool IsCreated() const { return native_ != nullptr; }
    // True once the controls of the layout have been initialised; a control that joins the
    // window after that is initialised as it joins.
    bool ControlsInitialised() const { return controlsInitialised_; }
    bool IsClosed() const { return closed_; }
    bool IsModal() const { return modal_; }
    bool IsShown() const;
    // Input is refused while any modal window owned by this one runs (two can, one over the
    // other: a failure dialog over the exit question).
    bool IsInputEnabled() const { return modalChildren_ == 0; }
    void SetIcon(const std::string& imagePath);
    // The icon in several sizes, from pictures of the resources (missing ones are skipped).
    void SetIcons(const std::vector<std::string>& imagePaths);
    // The desktop's folder chooser over this window; nullopt when cancelled.
    std::optional<std::string> ChooseFolder(const std::string& title);
    // Whether the focused control shows a focus mark: after the keyboard moved the focus,
    // until the pointer is used again.
    bool FocusCuesVisible() const { return focusCues_; }
    // The icon from PNG bytes (for an icon kept outside the layout's resources).
    bool SetIconPng(const std::string& pngBytes);
    // Handles messages, input and timers for at least ms milliseconds (the host's clock).
    void PumpMessages(unsigned ms);
    const std::string& GetTitle() const { return title_; }
    SkinWindowBase* GetOwner() const { return owner_; }
    // The client area on the screen, or in the window's own coordinates when the desktop
    // tells no client where its windows are (HasScreenPosition false: Wayland).
    Rect GetWindowRect() const;
    bool HasScreenPosition() const { return !native_ || native_->HasScreenPosition(); }
    Size GetClientSize() const { return attributes_.size; }
    // The text's size in that font at the window's text scale.
    Size MeasureText(const std::string& text, int fontId) const;
    // How much texts are enlarged: the host's setting when the window was created.
    double TextScale() const { return textScale_; }
    void SetTextScale(double scale);
    // Screen pixels per layout pixel of the native window (1 without one).
    double DeviceScale() const;

    const WindowAttributes& Attributes() const { return attributes_; }
    std::string GetAttribute(const std::string& name) const { return attributes_.Get(name); }
    const ShadowSettings& GetShadow() const { return attributes_.shadow; }
    void SetShadow(const ShadowSettings& shadow);
    Host& GetHost() const { return *host_; }
    NativeWindow* GetNative() const { return native_.get(); }
    ImageCache& Images() const { return *images_; }
    uint64_t NowMs() const { return host_ ? host_->NowMs() : 0; }

    // --- used by hosts ---
    // The native window has drawn its first picture: OnFirstFrame runs from the loop (once).
    void FirstFrameDrawn();
    // Paints in layout pixels; the surface's device scale decides the resolution. texts, when
    // given, receives every text drawn.
    void PaintClient(cairo_t* cr, const Rect& clip, std::vector<DrawnText>* texts = nullptr);
    // The client area as an image (with the shadow around it when asked), scale image pixels
    // per layout pixel (2: what a screen of scale factor 2 shows).
    cairo_surface_t* RenderToSurface(bool withShadow = false, double scale = 1.0,
                                     std::vector<DrawnText>* texts = nullptr);
    bool RenderToPng(const std::string& path, bool withShadow = false, double scale = 1.0);
    void OnMouseMove(Point pt);
    // Returns true when the press is in the caption band and should move the window.
    bool OnMouseDown(Point pt);
    void OnMouseUp(Point pt);
    void OnMouseLeave();
    // The right button, pressed: the enabled control there may show its menu.
    void OnContextMenu(Point pt);
    // The middle button, pressed (an edit takes the focus and pastes the primary selection).
    void OnMiddleClick(Point pt);
    // The window gained or lost the keyboard focus of the desktop.
    void OnActivate(bool active);
    void OnKeyDown(unsigned key, unsigned modifiers);
    void OnTextInput(const std::string& text);
    void OnPreedit(const std::string& text, int cursor);
    // The window manager asked to close the window.
    void OnSystemClose();
    bool WantsTextInput() const;
    void SetClipboardText(const std::string& text);
    void RequestClipboardText(std::function<void(std::string)> done);
    void SetPrimaryText(const std::string& text);
    void RequestPrimaryText(std::function<void(std::string)> done);
    // A popup menu for a control; chosen runs only while the window lives and the control
    // still has the focus.
    void ShowMenu(Control* control, Point at, const std::vector<MenuItem>& items, std::function<void(int)> chosen);
    // Whether the window has the desktop's keyboard focus. A window counts as active until the
    // host says otherwise.
    bool IsActive() const { return active_; }
    PointerShape GetPointerShape() const { return pointer_; }

    // --- used by controls ---
    void Invalidate(const Rect& r);
    void NeedUpdate();
    void ControlChanged();  // something the automation view shows changed
    void EnsureLayout();
    void DispatchTimer(Control* control, unsigned id);
    void ControlDestroyed(Control* control);

    // --- used by hosts that present the window to screen readers ---
    // Told of every change a reader may present; nullptr (the default) costs nothing.
    void SetAccessibilityObserver(AccessibilityObserver* observer) { accessibility_ = observer; }
    AccessibilityObserver* GetAccessibilityObserver() const { return accessibility_; }

private:
    // A window belongs to the thread that created it; only the calls marked "any thread" may
    // come from elsewhere.
    base::SequenceChecker sequence_;

    void Destroy(int code);
    void MoveFocus(bool backwards);
    void ShowFocusCues(bool show);
    void UpdatePointer();

    Host* host_ = nullptr;
    std::unique_ptr<NativeWindow> native_;
    SkinWindowBase* owner_ = nullptr;
    std::string title_;
    WindowAttributes attributes_;
    std::unique_ptr<Control> root_;
    std::unique_ptr<ImageCache> images_;
    std::map<std::pair<Control*, unsigned>, Host::TimerHandle> timers_;
    Control* focus_ = nullptr;
    Control* hot_ = nullptr;
    Control* capture_ = nullptr;
    bool layoutDirty_ = true;
    double textScale_ = 1.0;
    bool closed_ = false;
    bool modal_ = false;
    int modalChildren_ = 0;
    bool firstFrameDrawn_ = false;
    std::vector<SkinWindowBase*> modalWindows_;  // running over this one, in opening order
    bool focusCues_ = false;
    bool active_ = true;
    PointerShape pointer_ = PointerShape::Arrow;
    bool controlsInitialised_ = false;
    bool tearingDown_ = false;
    int closeCode_ = kCloseBySystem;
    std::shared_ptr<SkinWindowBase*> life_;
    AccessibilityObserver* accessibility_ = nullptr;
};

}  // namespace toolkit
