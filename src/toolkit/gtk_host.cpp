#include "toolkit/gtk_host.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/debug_log.h"
#include "toolkit/gtk_accessible.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {

unsigned MapKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape:
            return kKeyEscape;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return kKeyReturn;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return kKeyTab;
        case GDK_KEY_space:
            return kKeySpace;
        case GDK_KEY_BackSpace:
            return kKeyBack;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            return kKeyDelete;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return kKeyLeft;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return kKeyRight;
        case GDK_KEY_Up:
            return kKeyUp;
        case GDK_KEY_Down:
            return kKeyDown;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            return kKeyHome;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            return kKeyEnd;
        case GDK_KEY_F4:
            return kKeyF4;
        case GDK_KEY_F10:
            return kKeyF10;
        case GDK_KEY_Menu:
            return kKeyApps;
        default:
            break;
    }
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    return 0;
}

unsigned MapModifiers(guint state) {
    unsigned m = 0;
    if (state & GDK_SHIFT_MASK) m |= kModShift;
    if (state & GDK_CONTROL_MASK) m |= kModControl;
    if (state & GDK_MOD1_MASK) m |= kModAlt;
    return m;
}

struct TimerData {
    std::function<void()> fn;
};

gboolean OnTimer(gpointer data) {
    static_cast<TimerData*>(data)->fn();
    return G_SOURCE_CONTINUE;
}

void FreeTimer(gpointer data) { delete static_cast<TimerData*>(data); }

// The text of a selection (the clipboard or the primary one), delivered while the window lives.
void RequestSelectionText(GdkAtom selection, const std::weak_ptr<bool>& alive, std::function<void(std::string)> done) {
    struct Request {
        std::weak_ptr<bool> alive;
        std::function<void(std::string)> done;
    };
    auto* request = new Request{alive, std::move(done)};
    gtk_clipboard_request_text(
        gtk_clipboard_get(selection),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<Request> r(static_cast<Request*>(data));
            auto live = r->alive.lock();
            if (live && *live) r->done(text ? std::string(text) : std::string());
        },
        request);
}

// Dialogs in the plain look (no compositor, so no shadow) get a line of this colour around
// them, so that a light dialog does not melt into the light window below it.
constexpr Color kPlainEdgeColor = 0xFF8C8C8Cu;

// Whether the display lets a client put its windows at screen points and tells it where
// they are: an X server does; a Wayland compositor places every window itself.
bool DisplayHasScreenPositions(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) return true;
#endif
    (void)display;
    return false;
}

}  // namespace

// One toplevel GTK window showing a SkinWindowBase.
class GtkNativeWindow : public NativeWindow {
public:
    GtkNativeWindow(GtkHost& host, SkinWindowBase& window, const std::string& title);
    ~GtkNativeWindow() override;

    void Show(bool show) override;
    // Shown once its first picture is on the screen, so that whoever reads the automation
    // view never clicks a window that is not there yet.
    bool IsShown() const override { return gtk_widget_get_visible(widget_) && drawn_; }
    void Move(Point topLeft) override;
    Rect GetRect() const override;
    double DeviceScale() const override { return gtk_widget_get_scale_factor(widget_); }
    bool HasScreenPosition() const override { return positioned_; }
    void CentreByDesktop(NativeWindow* owner) override;
    void Invalidate(const Rect& r) override;
    void UpdateFrame() override;
    void SetModalFor(NativeWindow* owner) override;
    void Minimize() override { gtk_window_iconify(GTK_WINDOW(widget_)); }
    bool IsMinimized() const override { return minimized_; }
    void BringToFront() override;
    void SetIcon(const Image& image) override;
    void SetIcons(const std::vector<std::shared_ptr<Image>>& images) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    void SetTitle(const std::string& title) override { gtk_window_set_title(GTK_WINDOW(widget_), title.c_str()); }
    void SetTextInputArea(const Rect& r) override;
    void SetTextInputActive(bool active) override;
    void SetClipboardText(const std::string& text) override;
    void RequestClipboardText(std::function<void(std::string)> done) override;
    void SetPrimaryText(const std::string& text) override;
    void RequestPrimaryText(std::function<void(std::string)> done) override;
    void SetPointerShape(PointerShape shape) override;
    void ShowMenu(Point at, const std::vector<MenuItem>& items, std::function<void(int)> chosen) override;

private:
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer self);
    static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self);
    static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* e, gpointer self);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer self);
    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
    static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
    static void OnRealize(GtkWidget*, gpointer self);
    static void OnActiveChanged(GObject*, GParamSpec*, gpointer self);
    static void OnCompositedChanged(GdkScreen* screen, gpointer self);
    static void OnScaleChanged(GObject*, GParamSpec*, gpointer self);
    static void OnCommit(GtkIMContext*, const char* text, gpointer self);
    static void OnPreeditChanged(GtkIMContext* im, gpointer self);

    // A modal window's grab hands it the owner's pointer events in the owner's coordinates.
    bool OwnsEvent(GdkWindow* w) const { return w == gtk_widget_get_window(widget_); }
    Point ToClient(double x, double y) const {
        return {static_cast<int>(x) - margins_.left, static_cast<int>(y) - margins_.top};
    }
    void ApplySize();
    void ApplyInputShape();
    void ApplyPointer();
    // Picks the visual for the look: RGBA with a shadow when a compositor runs, the screen's
    // own otherwise (where RGBA would show black around the window).
    void ChooseVisual();
    // The last press of a button or a key, which a popup menu needs to take the input.
    void KeepTrigger(GdkEvent* event);
    void ApplyShadowWidth();

    GtkHost& host_;
    SkinWindowBase& window_;
    GtkWidget* widget_;
    GtkIMContext* im_;
    bool composited_ = false;
    bool positioned_ = true;  // an X11 window: it is moved by us and told where it is
    Rect margins_;
    Point pos_;  // client top-left on the screen (X11 only)
    bool minimized_ = false;
    bool textActive_ = false;
    bool drawn_ = false;
    bool frontPending_ = false;          // BringToFront asked before the first picture
    cairo_surface_t* shadow_ = nullptr;  // drawn once per size
    PointerShape pointer_ = PointerShape::Arrow;
    GdkEvent* trigger_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

GtkNativeWindow::GtkNativeWindow(GtkHost& host, SkinWindowBase& window, const std::string& title)
    : host_(host), window_(window) {
    widget_ = NewAccessibleWindow(window);
    g_object_ref_sink(widget_);
    GtkWindow* w = GTK_WINDOW(widget_);
    positioned_ = DisplayHasScreenPositions(gtk_widget_get_display(widget_));
    gtk_window_set_title(w, title.c_str());
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    gtk_widget_set_app_paintable(widget_, TRUE);
    ChooseVisual();
    gtk_widget_add_events(widget_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(widget_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(widget_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(widget_, "key-release-event", G_CALLBACK(OnKeyRelease), this);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(widget_, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect(widget_, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(widget_, "realize", G_CALLBACK(OnRealize), this);
    g_signal_connect(widget_, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
    g_signal_connect(gtk_widget_get_screen(widget_), "composited-changed", G_CALLBACK(OnCompositedChanged), this);
    g_signal_connect(widget_, "notify::scale-factor", G_CALLBACK(OnScaleChanged), this);
    im_ = gtk_im_multicontext_new();
    g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
    g_signal_connect(im_, "preedit-changed", G_CALLBACK(OnPreeditChanged), this);
    ApplySize();
}

GtkNativeWindow::~GtkNativeWindow() {
    *alive_ = false;
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(widget_), this);
    if (trigger_) gdk_event_free(trigger_);
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    g_signal_handlers_disconnect_by_data(widget_, this);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
    if (shadow_) cairo_surface_destroy(shadow_);
}

void GtkNativeWindow::ChooseVisual() {
    // A Wayland compositor always blends the alpha, so there the look is always the shadowed one.
    GdkScreen* screen = gtk_widget_get_screen(widget_);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    composited_ = rgba && gdk_screen_is_composited(screen);
    gtk_widget_set_visual(widget_, composited_ ? rgba : gdk_screen_get_system_visual(screen));
}

void GtkNativeWindow::OnCompositedChanged(GdkScreen* screen, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if ((rgba && gdk_screen_is_composited(screen)) == me->composited_) return;
    // An X window keeps the visual it was made with, so the window is made again with the
    // other one, and shown again where it was, with the other look.
    const bool shown = gtk_widget_get_visible(me->widget_);
    if (shown) gtk_widget_hide(me->widget_);
    me->drawn_ = false;
    gtk_im_context_set_client_window(me->im_, nullptr);
    gtk_widget_unrealize(me->widget_);
    me->ChooseVisual();
    me->ApplySize();
    me->Move(me->pos_);
    if (shown) gtk_widget_show(me->widget_);
    MV_LOG("window %s: %s look\r\n", me->window_.GetSkinFile().c_str(), me->composited_ ? "shadowed" : "plain");
}

void GtkNativeWindow::OnActiveChanged(GObject*, GParamSpec*, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    me->window_.OnActivate(gtk_window_is_active(GTK_WINDOW(me->widget_)));
}

void GtkNativeWindow::ApplyPointer() {
    GdkWindow* window = gtk_widget_get_window(widget_);
    if (!window) return;
    GdkCursor* cursor = nullptr;
    if (pointer_ == PointerShape::Text) cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), "text");
    gdk_window_set_cursor(window, cursor);  // nullptr: the default arrow
    if (cursor) g_object_unref(cursor);
}

void GtkNativeWindow::SetPointerShape(PointerShape shape) {
    pointer_ = shape;
    ApplyPointer();
}

void GtkNativeWindow::KeepTrigger(GdkEvent* event) {
    if (trigger_) gdk_event_free(trigger_);
    trigger_ = gdk_event_copy(event);
}

void GtkNativeWindow::ShowMenu(Point at, const std::vector<MenuItem>& items, std::function<void(int)> chosen) {
    GdkWindow* window = gtk_widget_get_window(widget_);
    if (!window) return;
    struct Choice {
        GtkHost* host;
        std::function<void(int)> chosen;
    };
    GtkWidget* menu = gtk_menu_new();
    auto* choice = new Choice{&host_, std::move(chosen)};
    g_object_set_data_full(G_OBJECT(menu), "zentravo-choice", choice,
                           [](gpointer data) { delete static_cast<Choice*>(data); });
    for (const MenuItem& item : items) {
        GtkWidget* entry = nullptr;
        if (item.label.empty()) {
            entry = gtk_separator_menu_item_new();
        } else {
            // The entries of a text field are the ones GTK's own fields have, so GTK's
            // translations give them in the desktop's language.
            entry = gtk_menu_item_new_with_mnemonic(g_dgettext("gtk30", item.label.c_str()));
            gtk_widget_set_sensitive(entry, item.enabled);
            g_object_set_data(G_OBJECT(entry), "zentravo-id", GINT_TO_POINTER(item.id));
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                                 auto* c = static_cast<Choice*>(data);
                                 int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "zentravo-id"));
                                 c->host->Post([chosen = c->chosen, id] { chosen(id); });
                             }),
                             choice);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), widget_, nullptr);
    // A closed menu goes once the entry it closed for has been handled.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer) {
                         g_idle_add(
                             [](gpointer m) {
                                 gtk_widget_destroy(GTK_WIDGET(m));
                                 g_object_unref(m);
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(self));
                     }),
                     nullptr);
    GdkRectangle rect{at.x + margins_.left, at.y + margins_.top, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger_);
}

void GtkNativeWindow::ApplySize() {
    margins_ = composited_ ? window_.GetShadow().Margins() : Rect{};
    Size s = window_.GetClientSize();
    int w = s.cx + margins_.left + margins_.right, h = s.cy + margins_.top + margins_.bottom;
    gtk_widget_set_size_request(widget_, w, h);
    gtk_window_resize(GTK_WINDOW(widget_), w, h);
    if (shadow_) {
        cairo_surface_destroy(shadow_);
        shadow_ = nullptr;
    }
    ApplyInputShape();
    ApplyShadowWidth();
}

void GtkNativeWindow::ApplyShadowWidth() {
    // A Wayland compositor places, centres and snaps the window by its geometry: the
    // shadow around the client area is no part of it. (Left alone on X11, where we place
    // the window ourselves.)
    GdkWindow* gdkWindow = gtk_widget_get_window(widget_);
    if (positioned_ || !gdkWindow) return;
    gdk_window_set_shadow_width(gdkWindow, margins_.left, margins_.right, margins_.top, margins_.bottom);
}

void GtkNativeWindow::ApplyInputShape() {
    if (!gtk_widget_get_realized(widget_)) return;
    // Clicks on the shadow go to whatever lies below it.
    Size s = window_.GetClientSize();
    cairo_rectangle_int_t client{margins_.left, margins_.top, s.cx, s.cy};
    cairo_region_t* region = cairo_region_create_rectangle(&client);
    gtk_widget_input_shape_combine_region(widget_, composited_ ? region : nullptr);
    cairo_region_destroy(region);
}

void GtkNativeWindow::OnRealize(GtkWidget*, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    gtk_im_context_set_client_window(me->im_, gtk_widget_get_window(me->widget_));
    me->ApplyInputShape();
    me->ApplyPointer();
    me->ApplyShadowWidth();
}

void GtkNativeWindow::OnScaleChanged(GObject*, GParamSpec*, gpointer self) {
    // Moved to a screen of another scale factor: the layout stays, the pixels change.
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (me->shadow_) {
        cairo_surface_destroy(me->shadow_);
        me->shadow_ = nullptr;
    }
    gtk_widget_queue_draw(me->widget_);
    me->window_.ControlChanged();
}

void GtkNativeWindow::Show(bool show) {
    if (show) {
        if (positioned_) gtk_window_move(GTK_WINDOW(widget_), pos_.x - margins_.left, pos_.y - margins_.top);
        gtk_widget_show(widget_);
    } else {
        gtk_widget_hide(widget_);
        drawn_ = false;
    }
}

void GtkNativeWindow::Move(Point topLeft) {
    if (!positioned_) return;  // the compositor decides; moving would only be ignored
    pos_ = topLeft;
    gtk_window_move(GTK_WINDOW(widget_), topLeft.x - margins_.left, topLeft.y - margins_.top);
}

Rect GtkNativeWindow::GetRect() const {
    Size s = window_.GetClientSize();
    // Without a screen position, what is known: the client area inside the window's own
    // surface (the shadow lies around it).
    if (!positioned_) return Rect::FromXYWH(margins_.left, margins_.top, s.cx, s.cy);
    return Rect::FromXYWH(pos_.x, pos_.y, s.cx, s.cy);
}

void GtkNativeWindow::CentreByDesktop(NativeWindow* owner) {
    // The compositor centres a transient window over its parent, as we do by hand where
    // positions can be set. A window of its own goes where the compositor puts new windows:
    // GTK's own centring (GTK_WIN_POS_CENTER) only moves it, which a compositor ignores.
    GtkWindow* w = GTK_WINDOW(widget_);
    if (auto* o = dynamic_cast<GtkNativeWindow*>(owner)) {
        gtk_window_set_transient_for(w, GTK_WINDOW(o->widget_));
        gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(w, GTK_WIN_POS_NONE);
    }
}

void GtkNativeWindow::Invalidate(const Rect& r) {
    Rect c = r.Intersect(Rect::FromXYWH(0, 0, window_.GetClientSize().cx, window_.GetClientSize().cy));
    if (c.Empty()) return;
    gtk_widget_queue_draw_area(widget_, c.left + margins_.left, c.top + margins_.top, c.Width(), c.Height());
}

void GtkNativeWindow::UpdateFrame() {
    ApplySize();
    if (positioned_) Move(pos_);
    gtk_widget_queue_draw(widget_);
}

void GtkNativeWindow::SetModalFor(NativeWindow* owner) {
    if (auto* o = dynamic_cast<GtkNativeWindow*>(owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(widget_), GTK_WINDOW(o->widget_));
    }
    gtk_window_set_modal(GTK_WINDOW(widget_), TRUE);
}

void GtkNativeWindow::SetIcon(const Image& image) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(image.Surface(), 0, 0, image.Width(), image.Height());
    if (!pixbuf) return;
    gtk_window_set_icon(GTK_WINDOW(widget_), pixbuf);
    g_object_unref(pixbuf);
}

void GtkNativeWindow::SetIcons(const std::vector<std::shared_ptr<Image>>& images) {
    GList* list = nullptr;
    for (const auto& image : images) {
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(image->Surface(), 0, 0, image->Width(), image->Height());
        if (pixbuf) list = g_list_append(list, pixbuf);
    }
    if (!list) return;
    gtk_window_set_icon_list(GTK_WINDOW(widget_), list);
    g_list_free_full(list, g_object_unref);
}

void GtkNativeWindow::BringToFront() {
    // A window not on the screen yet cannot take the keyboard: it is brought forward once its
    // first picture is drawn (a modal dialog asks at once, and must get the keys).
    frontPending_ = !IsShown() && gtk_widget_get_visible(widget_);
    if (!IsShown()) return;
    // A window manager with focus-stealing prevention raises a window only for a request
    // that carries a current user time; GDK_CURRENT_TIME is taken as "long ago". Only an X
    // server can be asked for its time; on Wayland GDK hands the compositor its own
    // activation token with the request instead.
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(widget_);
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) timestamp = gdk_x11_get_server_time(gdkWindow);
#endif
    gtk_window_present_with_time(GTK_WINDOW(widget_), timestamp);
}

std::optional<std::string> GtkNativeWindow::ChooseFolder(const std::string& title) {
    // The native chooser goes through the desktop portal when one runs (sandboxes, GNOME,
    // KDE), and is GTK's own dialog otherwise; it runs its own nested loop.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(widget_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    std::optional<std::string> folder;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            folder = path;
            g_free(path);
        }
    }
    g_object_unref(chooser);
    return folder;
}

void GtkNativeWindow::SetTextInputArea(const Rect& r) {
    GdkRectangle area{r.left + margins_.left, r.top + margins_.top, std::max(1, r.Width()), std::max(1, r.Height())};
    gtk_im_context_set_cursor_location(im_, &area);
}

void GtkNativeWindow::SetTextInputActive(bool active) {
    if (active == textActive_) return;
    textActive_ = active;
    if (active && gtk_window_has_toplevel_focus(GTK_WINDOW(widget_))) gtk_im_context_focus_in(im_);
    if (!active) {
        gtk_im_context_reset(im_);
        gtk_im_context_focus_out(im_);
    }
}

void GtkNativeWindow::SetClipboardText(const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

void GtkNativeWindow::SetPrimaryText(const std::string& text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text.c_str(), static_cast<gint>(text.size()));
}

void GtkNativeWindow::RequestPrimaryText(std::function<void(std::string)> done) {
    RequestSelectionText(GDK_SELECTION_PRIMARY, alive_, std::move(done));
}

void GtkNativeWindow::RequestClipboardText(std::function<void(std::string)> done) {
    RequestSelectionText(GDK_SELECTION_CLIPBOARD, alive_, std::move(done));
}

gboolean GtkNativeWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    me->host_.CountFrame();
    Size s = me->window_.GetClientSize();
    Rect client = Rect::FromXYWH(me->margins_.left, me->margins_.top, s.cx, s.cy);
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return TRUE;
    Rect dirty = Rect::FromXYWH(clip.x, clip.y, clip.width, clip.height);
    if (me->composited_) {
        // Clear what is being redrawn, then the shadow around the window.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        if (me->window_.GetShadow().enabled) {
            if (!me->shadow_) {
                int w = s.cx + me->margins_.left + me->margins_.right,
                    h = s.cy + me->margins_.top + me->margins_.bottom;
                const int scale = gtk_widget_get_scale_factor(me->widget_);
                me->shadow_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
                cairo_surface_set_device_scale(me->shadow_, scale, scale);
                cairo_t* sc = cairo_create(me->shadow_);
                PaintShadow(sc, client, me->window_.GetShadow(), me->window_.Attributes().roundCorner,
                            me->window_.Images());
                cairo_destroy(sc);
            }
            cairo_set_source_surface(cr, me->shadow_, 0, 0);
            cairo_paint(cr);
        }
        RoundedRectPath(cr, client, me->window_.Attributes().roundCorner);
        cairo_clip(cr);
    }
    cairo_translate(cr, client.left, client.top);
    me->window_.PaintClient(cr, dirty.Offset(-client.left, -client.top).Intersect(Rect::FromXYWH(0, 0, s.cx, s.cy)));
    if (!me->composited_ && me->window_.GetOwner()) {
        cairo_rectangle(cr, 0.5, 0.5, s.cx - 1, s.cy - 1);
        cairo_set_line_width(cr, 1);
        SetSourceColor(cr, kPlainEdgeColor);
        cairo_stroke(cr);
    }
    if (!me->drawn_) {
        me->drawn_ = true;
        MV_LOG("window %s: first frame drawn\r\n", me->window_.GetWindowClassName().c_str());
        if (me->frontPending_) me->BringToFront();
        me->window_.ControlChanged();
        me->window_.FirstFrameDrawn();
    }
    return TRUE;
}

gboolean GtkNativeWindow::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (!me->OwnsEvent(e->window)) return TRUE;
    me->window_.OnMouseMove(me->ToClient(e->x, e->y));
    return TRUE;
}

gboolean GtkNativeWindow::OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (!me->OwnsEvent(e->window)) return TRUE;
    if (e->type != GDK_BUTTON_PRESS) return TRUE;
    const Point pt = me->ToClient(e->x, e->y);
    if (e->button == GDK_BUTTON_SECONDARY) {
        me->KeepTrigger(reinterpret_cast<GdkEvent*>(e));
        me->window_.OnContextMenu(pt);
    } else if (e->button == GDK_BUTTON_MIDDLE) {
        me->window_.OnMiddleClick(pt);
    } else if (e->button == GDK_BUTTON_PRIMARY && me->window_.OnMouseDown(pt)) {
        gtk_window_begin_move_drag(GTK_WINDOW(me->widget_), 1, static_cast<gint>(e->x_root),
                                   static_cast<gint>(e->y_root), e->time);
    }
    return TRUE;
}

gboolean GtkNativeWindow::OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (!me->OwnsEvent(e->window)) return TRUE;
    if (e->button == 1) me->window_.OnMouseUp(me->ToClient(e->x, e->y));
    return TRUE;
}

gboolean GtkNativeWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->window_.OnMouseLeave();
    return TRUE;
}

gboolean GtkNativeWindow::OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (me->textActive_ && gtk_im_context_filter_keypress(me->im_, e)) return TRUE;
    unsigned key = MapKey(e->keyval);
    if (key == kKeyApps || key == kKeyF10) me->KeepTrigger(reinterpret_cast<GdkEvent*>(e));
    if (key) me->window_.OnKeyDown(key, MapModifiers(e->state));
    return TRUE;
}

gboolean GtkNativeWindow::OnKeyRelease(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (me->textActive_) gtk_im_context_filter_keypress(me->im_, e);
    return TRUE;
}

gboolean GtkNativeWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    // The window decides itself whether and when it goes away.
    static_cast<GtkNativeWindow*>(self)->window_.OnSystemClose();
    return TRUE;
}

gboolean GtkNativeWindow::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    // A Wayland surface's configure carries no screen position.
    if (!me->positioned_) return FALSE;
    Point now{e->x + me->margins_.left, e->y + me->margins_.top};
    if (now.x != me->pos_.x || now.y != me->pos_.y) {
        me->pos_ = now;
        me->window_.ControlChanged();
    }
    return FALSE;
}

gboolean GtkNativeWindow::OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

gboolean GtkNativeWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (me->textActive_) gtk_im_context_focus_in(me->im_);
    return FALSE;
}

gboolean GtkNativeWindow::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* me = static_cast<GtkNativeWindow*>(self);
    if (me->textActive_) gtk_im_context_focus_out(me->im_);
    return FALSE;
}

void GtkNativeWindow::OnCommit(GtkIMContext*, const char* text, gpointer self) {
    static_cast<GtkNativeWindow*>(self)->window_.OnTextInput(text ? text : "");
}

void GtkNativeWindow::OnPreeditChanged(GtkIMContext* im, gpointer self) {
    gchar* text = nullptr;
    gint cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    std::string preedit = text ? text : "";
    g_free(text);
    // The input method counts the cursor in characters; the edit wants bytes.
    size_t bytes = 0;
    for (gint i = 0; i < cursor && bytes < preedit.size(); ++i) {
        bytes = static_cast<size_t>(g_utf8_next_char(preedit.c_str() + bytes) - preedit.c_str());
    }
    static_cast<GtkNativeWindow*>(self)->window_.OnPreedit(preedit, static_cast<int>(bytes));
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<GtkHost> GtkHost::Create(const std::string& programName) {
    // The window class lets the desktop group the windows and find the program's icon; GDK
    // makes the class from the name with its first letter in upper case.
    if (!programName.empty()) g_set_prgname(programName.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        MV_LOG("no display: %s\r\n", "gtk_init_check failed");
        return nullptr;
    }
    return std::unique_ptr<GtkHost>(new GtkHost());
}

GtkHost::~GtkHost() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (scheduled_ && idleSource_) g_source_remove(idleSource_);
    tasks_.clear();
}

std::unique_ptr<NativeWindow> GtkHost::CreateNativeWindow(SkinWindowBase& window, NativeWindow*,
                                                          const std::string& title) {
    return std::make_unique<GtkNativeWindow>(*this, window, title);
}

void GtkHost::Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        idleSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, DrainOne, this, nullptr);
    }
}

int GtkHost::DrainOne(void* data) {
    auto* self = static_cast<GtkHost*>(data);
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->tasks_.empty()) {
            self->scheduled_ = false;
            return G_SOURCE_REMOVE;
        }
        task = std::move(self->tasks_.front());
        self->tasks_.pop_front();
        // The next task gets its own source before this one runs: a task that runs a nested
        // loop (a modal dialog) must not hold back the tasks posted after it.
        if (self->tasks_.empty()) self->scheduled_ = false;
        else self->idleSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, DrainOne, self, nullptr);
    }
    task();
    return G_SOURCE_REMOVE;
}

uint64_t GtkHost::NowMs() const { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

Host::TimerHandle GtkHost::StartTimer(unsigned ms, std::function<void()> fn) {
    return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, OnTimer, new TimerData{std::move(fn)}, FreeTimer);
}

void GtkHost::StopTimer(TimerHandle handle) {
    if (handle) g_source_remove(static_cast<guint>(handle));
}

void GtkHost::RunModalLoop(SkinWindowBase&, const std::function<bool()>& finished) {
    while (!finished()) g_main_context_iteration(nullptr, TRUE);
}

void GtkHost::Pump(unsigned ms) {
    bool due = false;
    guint source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &due, nullptr);
    while (!due) g_main_context_iteration(nullptr, TRUE);
    (void)source;
}

Rect GtkHost::WorkAreaNear(const Rect& r) const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return Rect{0, 0, 1024, 768};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect::FromXYWH(area.x, area.y, area.width, area.height);
}

CaretBlink GtkHost::CaretBlinkSettings() const {
    CaretBlink blink;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return blink;
    gboolean on = TRUE;
    gint cycle = 1200, timeout = 10;
    g_object_get(settings, "gtk-cursor-blink", &on, "gtk-cursor-blink-time", &cycle, "gtk-cursor-blink-timeout",
                 &timeout, nullptr);
    blink.blink = on != FALSE;
    if (cycle > 0) blink.cycleMs = static_cast<unsigned>(cycle);
    // The desktop gives the timeout in seconds; a huge one means never.
    blink.timeoutMs = timeout > 0 && timeout < 1000000 ? static_cast<unsigned>(timeout) * 1000u : 0u;
    return blink;
}

namespace {

// The desktop's font resolution: GTK's (the XSETTINGS daemon's Xft/DPI with GDK_DPI_SCALE
// applied), or else the Xft.dpi of the X resources that desktops without a settings daemon
// set, with GDK_DPI_SCALE applied here; 96 when neither says anything.
double DesktopFontDpi() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return 96.0;
    gtk_settings_get_for_screen(screen);  // makes GTK read its settings into the screen
    const double dpi = gdk_screen_get_resolution(screen);
    if (dpi > 0) return dpi;
    // The X resources (RESOURCE_MANAGER of the root window, as xrdb leaves them).
    double fromResources = 0;
    GdkWindow* root = gdk_get_default_root_window();
    GdkAtom type;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (root &&
        gdk_property_get(root, gdk_atom_intern_static_string("RESOURCE_MANAGER"), GDK_TARGET_STRING, 0, 1 << 16, FALSE,
                         &type, &format, &length, &data) &&
        data) {
        const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        g_free(data);
        for (size_t at = text.find("Xft.dpi:"); at != std::string::npos; at = text.find("Xft.dpi:", at + 1)) {
            if (at != 0 && text[at - 1] != '\n') continue;
            fromResources = std::atof(text.c_str() + at + 8);
            break;
        }
        // Such a resource is written for the screen's pixels; GTK counts in layout pixels.
        if (fromResources > 0) fromResources /= std::max(1, gdk_window_get_scale_factor(root));
    }
    double result = fromResources > 0 ? fromResources : 96.0;
    if (const char* env = std::getenv("GDK_DPI_SCALE")) {
        const double scale = g_ascii_strtod(env, nullptr);
        if (scale > 0) result *= scale;
    }
    return result;
}

}  // namespace

double GtkHost::TextScale() const {
    // Read once: a window keeps the scale it was made with.
    if (textScale_ <= 0) textScale_ = std::clamp(DesktopFontDpi() / 96.0, 0.5, 3.0);
    return textScale_;
}

bool GtkHost::IsComposited() const { return gdk_screen_is_composited(gdk_screen_get_default()); }

}  // namespace toolkit
