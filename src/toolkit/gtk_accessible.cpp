/*
 * Presents a skinned window and its controls to ATK, so that screen readers can read and work
 * them. NewAccessibleWindow makes a GtkWindow subclass and registers it, and the window's
 * accessible builds a WindowMirror the first time it is initialised or asked something. The mirror
 * takes a Model snapshot of the controls and keeps one ATK object per node, keyed by control, with
 * its class and so its interfaces chosen by role. On each change the window reports, the mirror
 * takes a new snapshot, diffs it against the old one and emits ATK signals for the differences;
 * most control queries go through NodeOf, which syncs first and answers as defunct once the
 * control is gone. Teardown runs through Detach, called from the widget's destroy, from the
 * accessible's widget_unset, or from the mirror's destructor at finalize.
 */
#include "toolkit/gtk_accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/accessibility.h"
#include "toolkit/window.h"

namespace toolkit::gtk_a11y {
// Declared ahead because the GObject instance structs below hold pointers to both.
class WindowMirror;
struct ControlData;
}  // namespace toolkit::gtk_a11y

using toolkit::Control;
using toolkit::SkinWindowBase;
using toolkit::accessibility::Model;
using toolkit::accessibility::Node;
using toolkit::accessibility::Role;

// ---------------------------------------------------------------------------------------
// GObject types. The window: a GtkWindow whose accessible is ours.

struct ZtWindow {
    // The parent instance must come first, as in any GObject struct, so that casts to GtkWindow
    // and GtkWidget work.
    GtkWindow parent;
    // The window this widget presents; zt_window_destroy clears it, and MirrorOf then builds no
    // mirror for the widget.
    SkinWindowBase* window;
    toolkit::gtk_a11y::WindowMirror* mirror;  // set while its accessible shows the controls
};
struct ZtWindowClass {
    GtkWindowClass parent_class;
};

struct ZtWindowAccessible {
    GtkWindowAccessible parent;
    // Owned by this accessible: MirrorOf makes it on first use and finalize deletes it.
    toolkit::gtk_a11y::WindowMirror* mirror;
    // Set by widget_unset, so that MirrorOf never builds a fresh mirror for an accessible whose
    // widget has gone.
    bool detached;
};
struct ZtWindowAccessibleClass {
    GtkWindowAccessibleClass parent_class;
};

namespace toolkit::gtk_a11y {

// What one control's accessible holds besides its GObject parts. The control pointer is only
// used while the mirror is attached; the strings keep what the last query returned alive.
struct ControlData {
    // Both pointers are cleared by Retire; a null here is how every query tells a defunct
    // accessible.
    WindowMirror* mirror = nullptr;
    Control* control = nullptr;
    // The role this object was made for; MakeObjects compares it with the node's role and makes a
    // new object when they differ.
    Role role = Role::Ignored;
    // name and description are refreshed on each query and, at retirement, set from the last
    // snapshot; action is taken once, when the object is made.
    std::string name, description, action;
};

}  // namespace toolkit::gtk_a11y

// A control's accessible; subclasses add the interfaces a role needs, so that a label offers
// no action and a button no value.
struct ZtControlAccessible {
    AtkObject parent;
    // Allocated in instance init and deleted in finalize, so it is never null while the object
    // lives.
    toolkit::gtk_a11y::ControlData* data;
};
struct ZtControlAccessibleClass {
    AtkObjectClass parent_class;
};
// An unchecked cast. It is used on every control accessible and on their interface pointers, which
// all begin with a ZtControlAccessible.
#define ZT_CONTROL(o) (reinterpret_cast<ZtControlAccessible*>(o))

struct ZtButtonAccessible {
    ZtControlAccessible parent;
};
struct ZtButtonAccessibleClass {
    ZtControlAccessibleClass parent_class;
};
struct ZtTextAccessible {
    ZtControlAccessible parent;
};
struct ZtTextAccessibleClass {
    ZtControlAccessibleClass parent_class;
};
// Derives from the text accessible, so an edit box offers AtkText as well as AtkEditableText.
struct ZtEditAccessible {
    ZtTextAccessible parent;
};
struct ZtEditAccessibleClass {
    ZtTextAccessibleClass parent_class;
};
struct ZtProgressAccessible {
    ZtControlAccessible parent;
};
struct ZtProgressAccessibleClass {
    ZtControlAccessibleClass parent_class;
};
struct ZtTabListAccessible {
    ZtControlAccessible parent;
};
struct ZtTabListAccessibleClass {
    ZtControlAccessibleClass parent_class;
};

// Interface initialisers, declared ahead of the type macros below that register them.
static void zt_control_component_init(AtkComponentIface* iface);
static void zt_button_action_init(AtkActionIface* iface);
static void zt_text_text_init(AtkTextIface* iface);
static void zt_edit_editable_init(AtkEditableTextIface* iface);
static void zt_progress_value_init(AtkValueIface* iface);
static void zt_tab_list_selection_init(AtkSelectionIface* iface);

// Each G_DEFINE_TYPE also declares the *_init and *_class_init functions and the *_parent_class
// pointer used below. Every control type inherits AtkComponent from ZtControlAccessible and adds
// at most one more interface.
G_DEFINE_TYPE(ZtWindow, zt_window, GTK_TYPE_WINDOW)
G_DEFINE_TYPE(ZtWindowAccessible, zt_window_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)
G_DEFINE_TYPE_WITH_CODE(ZtControlAccessible, zt_control_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, zt_control_component_init))
G_DEFINE_TYPE_WITH_CODE(ZtButtonAccessible, zt_button_accessible, zt_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, zt_button_action_init))
G_DEFINE_TYPE_WITH_CODE(ZtTextAccessible, zt_text_accessible, zt_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, zt_text_text_init))
G_DEFINE_TYPE_WITH_CODE(ZtEditAccessible, zt_edit_accessible, zt_text_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, zt_edit_editable_init))
G_DEFINE_TYPE_WITH_CODE(ZtProgressAccessible, zt_progress_accessible, zt_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, zt_progress_value_init))
G_DEFINE_TYPE_WITH_CODE(ZtTabListAccessible, zt_tab_list_accessible, zt_control_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, zt_tab_list_selection_init))

namespace toolkit::gtk_a11y {

namespace a11y = accessibility;

// Maps a toolkit role to the ATK role that readers see.
AtkRole AtkRoleOf(Role role) {
    switch (role) {
        case Role::Frame:
            return ATK_ROLE_FRAME;
        case Role::Dialog:
            return ATK_ROLE_DIALOG;
        case Role::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case Role::CheckBox:
            return ATK_ROLE_CHECK_BOX;
        case Role::RadioButton:
            return ATK_ROLE_RADIO_BUTTON;
        case Role::Text:
            return ATK_ROLE_TEXT;
        case Role::PasswordText:
            return ATK_ROLE_PASSWORD_TEXT;
        case Role::ProgressBar:
            return ATK_ROLE_PROGRESS_BAR;
        case Role::Label:
            return ATK_ROLE_LABEL;
        case Role::Image:
            return ATK_ROLE_IMAGE;
        case Role::PageTabList:
            return ATK_ROLE_PAGE_TAB_LIST;
        case Role::PageTab:
            return ATK_ROLE_PAGE_TAB;
        case Role::Ignored:
            break;
    }
    // Reached for Role::Ignored and for any role the switch does not list.
    return ATK_ROLE_UNKNOWN;
}

// Maps one state bit. A value that is not exactly one listed bit, a combination of bits for
// instance, falls through to ATK_STATE_INVALID.
AtkStateType AtkStateOf(a11y::State state) {
    switch (state) {
        case a11y::kEnabled:
            return ATK_STATE_ENABLED;
        case a11y::kSensitive:
            return ATK_STATE_SENSITIVE;
        case a11y::kVisible:
            return ATK_STATE_VISIBLE;
        case a11y::kShowing:
            return ATK_STATE_SHOWING;
        case a11y::kFocusable:
            return ATK_STATE_FOCUSABLE;
        case a11y::kFocused:
            return ATK_STATE_FOCUSED;
        case a11y::kCheckable:
            return ATK_STATE_CHECKABLE;
        case a11y::kChecked:
            return ATK_STATE_CHECKED;
        case a11y::kEditable:
            return ATK_STATE_EDITABLE;
        case a11y::kSingleLine:
            return ATK_STATE_SINGLE_LINE;
        case a11y::kMultiLine:
            return ATK_STATE_MULTI_LINE;
        case a11y::kSelectable:
            return ATK_STATE_SELECTABLE;
        case a11y::kSelected:
            return ATK_STATE_SELECTED;
        case a11y::kHorizontal:
            return ATK_STATE_HORIZONTAL;
        case a11y::kVertical:
            return ATK_STATE_VERTICAL;
        case a11y::kModal:
            return ATK_STATE_MODAL;
    }
    return ATK_STATE_INVALID;
}

// Picks the GObject class, and so the interfaces, for a role. Check boxes and radio buttons get
// the button's action, labels read-only text and text fields editable text; Frame, Dialog, Image,
// PageTab and any other role get only AtkComponent.
GType ObjectTypeFor(Role role) {
    switch (role) {
        case Role::PushButton:
        case Role::CheckBox:
        case Role::RadioButton:
            return zt_button_accessible_get_type();
        case Role::Label:
            return zt_text_accessible_get_type();
        case Role::Text:
        case Role::PasswordText:
            return zt_edit_accessible_get_type();
        case Role::ProgressBar:
            return zt_progress_accessible_get_type();
        case Role::PageTabList:
            return zt_tab_list_accessible_get_type();
        default:
            return zt_control_accessible_get_type();
    }
}

// The windows made here, for AccessibleOf.
std::unordered_map<const SkinWindowBase*, ZtWindow*>& Windows() {
    // A function-local static, built on first use. NewAccessibleWindow adds entries and
    // zt_window_destroy removes them.
    static std::unordered_map<const SkinWindowBase*, ZtWindow*> windows;
    return windows;
}

// Keeps the accessibles of one window in step with its controls: on a change the window
// reports, it looks at the window again (once per main-loop turn, or at once when a reader
// asks something meanwhile), compares, and emits ATK's events for the differences.
class WindowMirror : public AccessibilityObserver {
public:
    // Registers itself as the window's observer and on the widget before taking the first
    // snapshot, and then makes one accessible for each node of it.
    WindowMirror(SkinWindowBase& window, ZtWindow* widget, AtkObject* accessible)
        : window_(&window), widget_(widget), accessible_(accessible) {
        window_->SetAccessibilityObserver(this);
        widget_->mirror = this;
        // The first look is what a reader finds; it raises no events.
        model_ = a11y::Snapshot(*window_);
        // dirty_ starts out true; it is cleared here because the snapshot just taken is current,
        // so the first query does not take another.
        dirty_ = false;
        MakeObjects();
        // Connected after the default handler, so that the focus is announced once GTK has handled
        // the event.
        focusIn_ = g_signal_connect_after(widget_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    }
    // Safe to reach after an earlier Detach: a detached mirror returns from Detach at once.
    ~WindowMirror() override { Detach(); }
    WindowMirror(const WindowMirror&) = delete;
    WindowMirror& operator=(const WindowMirror&) = delete;

    // The window goes: every accessible turns defunct and lets go of its control.
    void Detach() {
        // window_ doubles as the attached flag, so the teardown below runs at most once.
        if (!window_) return;
        // A pending idle sync holds this pointer; it is removed so that it cannot run after
        // teardown.
        if (idle_) g_source_remove(idle_);
        idle_ = 0;
        if (focusIn_) g_signal_handler_disconnect(widget_, focusIn_);
        focusIn_ = 0;
        // The observer is cleared only while it is still this mirror, which leaves any other
        // observer on the window alone.
        if (window_->GetAccessibilityObserver() == this) window_->SetAccessibilityObserver(nullptr);
        widget_->mirror = nullptr;
        window_ = nullptr;
        // Moved out before any accessible turns defunct, so handlers of the defunct signal that
        // call ObjectOf find nothing; clear() puts the moved-from map into a known empty state.
        auto objects = std::move(objects_);
        objects_.clear();
        for (auto& [control, object] : objects) Retire(object);
        // An empty model, so anything still holding the mirror sees no nodes.
        model_ = Model{};
    }

    // MirrorOf hands out the mirror only while this holds.
    bool Attached() const { return window_ != nullptr; }
    SkinWindowBase* Window() const { return window_; }
    GtkWidget* Widget() const { return GTK_WIDGET(widget_); }
    AtkObject* WindowAccessible() const { return accessible_; }

    // The current look, brought up to date first.
    const Model& Current() {
        if (dirty_ && window_ && !destroying_) Sync();
        return model_;
    }
    // The node is looked up after Current, so it comes from a synced tree; a null control gives
    // nullptr without any sync.
    const Node* NodeOf(const Control* control) { return control ? Current().Find(control) : nullptr; }
    // Does not sync: the answer is as of the last sync, or nullptr for a control that has no
    // accessible.
    AtkObject* ObjectOf(const Control* control) const {
        auto it = objects_.find(control);
        return it == objects_.end() ? nullptr : it->second;
    }
    // A negative index, as a top-level node carries for its parent, means the window's own
    // accessible. Any other index has to be a valid index into model_.nodes.
    AtkObject* ObjectAt(int index) const {
        return index < 0 ? accessible_ : ObjectOf(model_.nodes[static_cast<size_t>(index)].control);
    }

    // AccessibilityObserver
    void ControlsChanged() override {
        dirty_ = true;
        // Once detached, window_ is null and no idle is added.
        if (!idle_ && window_) {
            idle_ = g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                [](gpointer self) -> gboolean {
                    auto* me = static_cast<WindowMirror*>(self);
                    // Cleared before the sync, so that a change reported during the sync schedules
                    // an idle of its own.
                    me->idle_ = 0;
                    me->Current();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        }
    }

    // Example: the parent's children are nodes [3, 5, 7] and the control is node 5. It is removed
    // at index 1, which goes out with children-changed::remove, and the list becomes [3, 7].
    void ControlDestroyed(Control& control) override {
        // Told from inside a destructor: no looking at the window now. The control leaves
        // the tree at once, so that a reader never reaches it, and the next look goes on
        // from a tree without it.
        destroying_ = true;
        auto found = model_.index.find(&control);
        if (found != model_.index.end()) {
            const int at = found->second;
            Node& gone = model_.nodes[static_cast<size_t>(at)];
            std::vector<int>& siblings =
                gone.parent < 0 ? model_.top : model_.nodes[static_cast<size_t>(gone.parent)].children;
            auto pos = std::find(siblings.begin(), siblings.end(), at);
            // Taken before the erase. For a node missing from its siblings this is the list's
            // size, and nothing is erased.
            const int index = static_cast<int>(pos - siblings.begin());
            if (pos != siblings.end()) siblings.erase(pos);
            AtkObject* parent = ObjectAt(gone.parent);
            AtkObject* object = ObjectOf(&control);
            // The node keeps its slot in nodes, so the indexes other nodes hold stay valid; it is
            // taken out of the index and blanked instead.
            model_.index.erase(found);
            gone.control = nullptr;
            gone.role = Role::Ignored;
            gone.children.clear();
            if (object) {
                // What it was called stays readable for whoever hears of its removal.
                ZT_CONTROL(object)->data->name = gone.name;
                ZT_CONTROL(object)->data->description = gone.description;
                objects_.erase(&control);
                // Emitted while the object is still alive and named, before Retire marks it
                // defunct.
                if (parent) g_signal_emit_by_name(parent, "children-changed::remove", index, object);
                Retire(object);
            }
        }
        destroying_ = false;
        // Schedules the next look, which diffs against the tree without this control.
        ControlsChanged();
    }

private:
    // Cuts the link to the mirror and the control, so that every later query answers as defunct,
    // tells readers the object is defunct, and drops the reference objects_ held on the next idle.
    static void Retire(AtkObject* object) {
        ControlData* d = ZT_CONTROL(object)->data;
        d->mirror = nullptr;
        d->control = nullptr;
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        // Let go once the loop runs again: a query of this very accessible may be the one
        // that found it gone.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer o) -> gboolean {
                g_object_unref(o);
                return G_SOURCE_REMOVE;
            },
            object, nullptr);
    }

    // One accessible per presented control, made as the control appears (its kind follows
    // its role; a control whose role changed gets a new one).
    std::vector<AtkObject*> MakeObjects() {
        std::vector<AtkObject*> replaced;
        for (const Node& n : model_.nodes) {
            auto it = objects_.find(n.control);
            if (it != objects_.end() && ZT_CONTROL(it->second)->data->role == n.role) continue;
            if (it != objects_.end()) {
                replaced.push_back(it->second);
                objects_.erase(it);
            }
            // g_object_new hands over one reference, which objects_ keeps.
            auto* object = ATK_OBJECT(g_object_new(ObjectTypeFor(n.role), nullptr));
            ControlData* d = ZT_CONTROL(object)->data;
            d->mirror = this;
            d->control = n.control;
            d->role = n.role;
            d->action = a11y::ActionName(*n.control);
            // Set on the instance fields directly; zt_control_get_role answers from data->role as
            // well.
            object->role = AtkRoleOf(n.role);
            object->layer = ATK_LAYER_WIDGET;
#if ATK_CHECK_VERSION(2, 34, 0)
            // Only with ATK 2.34 or later, and only for a control with a non-empty name; the id is
            // the control's name.
            if (!n.control->GetName().empty()) atk_object_set_accessible_id(object, n.control->GetName().c_str());
#endif
            objects_[n.control] = object;
        }
        return replaced;
    }

    // The order matters. The diff is taken while the old model is still in place; accessibles of
    // controls that left are pulled out of objects_ but kept alive, so that the removal events can
    // name them; the new model and the new accessibles are in place before any event goes out, so
    // that an add event finds its child; only after the events are the leaving and replaced
    // accessibles retired.
    void Sync() {
        window_->EnsureLayout();
        Model next = a11y::Snapshot(*window_);
        // Cleared before the events go out, so a change that a handler reports during emission
        // marks the mirror dirty again rather than being lost.
        dirty_ = false;
        std::vector<a11y::Change> changes = a11y::Diff(model_, next);
        // Accessibles of controls that left the tree stay until their removal is announced.
        std::unordered_map<const Control*, AtkObject*> leaving;
        for (auto it = objects_.begin(); it != objects_.end();) {
            if (!next.Find(it->first)) {
                // What it was called stays readable for whoever hears of its removal.
                if (const Node* gone = model_.Find(it->first)) {
                    ZT_CONTROL(it->second)->data->name = gone->name;
                    ZT_CONTROL(it->second)->data->description = gone->description;
                }
                leaving.insert(*it);
                it = objects_.erase(it);
            } else {
                ++it;
            }
        }
        model_ = std::move(next);
        std::vector<AtkObject*> replaced = MakeObjects();
        for (const a11y::Change& c : changes) Emit(c, leaving, replaced);
        for (auto& [control, object] : leaving) Retire(object);
        for (AtkObject* object : replaced) Retire(object);
    }

    // The target is the changed control's accessible, or the window's accessible for a change that
    // names no control.
    void Emit(const a11y::Change& c, const std::unordered_map<const Control*, AtkObject*>& leaving,
              const std::vector<AtkObject*>& replaced) {
        using K = a11y::Change;
        AtkObject* target = c.control ? ObjectOf(c.control) : accessible_;
        // For a removed child, the object comes first from leaving, then from replaced (a match
        // there wins), and last from the live objects.
        if (c.kind == K::ChildRemoved) {
            AtkObject* child = nullptr;
            if (auto it = leaving.find(c.child); it != leaving.end()) child = it->second;
            // A control whose role changed: its old accessible is the one that leaves.
            for (AtkObject* old : replaced) {
                if (ZT_CONTROL(old)->data->control == c.child) child = old;
            }
            if (!child) child = ObjectOf(c.child);
            if (target && child) g_signal_emit_by_name(target, "children-changed::remove", c.index, child);
            return;
        }
        // A change to a control that has no accessible is dropped.
        if (!target) return;
        switch (c.kind) {
            case K::ChildAdded:
                if (AtkObject* child = ObjectOf(c.child))
                    g_signal_emit_by_name(target, "children-changed::add", c.index, child);
                break;
            case K::Name:
                g_object_notify(G_OBJECT(target), "accessible-name");
                break;
            case K::Description:
                g_object_notify(G_OBJECT(target), "accessible-description");
                break;
            case K::StateChanged:
                atk_object_notify_state_change(target, AtkStateOf(c.state), c.on);
                break;
            case K::Value:
                // Bridges before ATK's value-changed signal reached them only hear the property.
                g_object_notify(G_OBJECT(target), "accessible-value");
                // The value read back is the new one, because model_ has already been replaced by
                // the time Emit runs.
                if (const Node* n = model_.Find(c.control))
                    g_signal_emit_by_name(target, "value-changed", n->value, nullptr);
                break;
            case K::TextRemoved:
                g_signal_emit_by_name(target, "text-remove", c.offset, c.length, c.text.c_str());
                break;
            case K::TextInserted:
                g_signal_emit_by_name(target, "text-insert", c.offset, c.length, c.text.c_str());
                break;
            case K::Caret:
                g_signal_emit_by_name(target, "text-caret-moved", c.offset);
                break;
            case K::TextSelection:
                g_signal_emit_by_name(target, "text-selection-changed");
                break;
            // The extents are computed afresh in screen coordinates through the target's own
            // AtkComponent.
            case K::Bounds: {
                AtkRectangle r{};
                atk_component_get_extents(ATK_COMPONENT(target), &r.x, &r.y, &r.width, &r.height, ATK_XY_SCREEN);
                g_signal_emit_by_name(target, "bounds-changed", &r);
                break;
            }
            case K::PageSelected:
                g_signal_emit_by_name(target, "selection-changed");
                break;
            case K::Announcement:
                // Readers that know announcements (ATK 2.46 on) speak the text at once.
                if (g_signal_lookup("announcement", ATK_TYPE_OBJECT))
                    g_signal_emit_by_name(target, "announcement", c.text.c_str());
                break;
            default:
                break;
        }
    }

    // The window got the keyboard back (a dialog over it closed, the user came back to it):
    // readers hear again where the focus is in it.
    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
        auto* me = static_cast<WindowMirror*>(self);
        const Model& m = me->Current();
        for (const Node& n : m.nodes) {
            if (!(n.states & a11y::kFocused)) continue;
            if (AtkObject* object = me->ObjectOf(n.control))
                atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
            break;
        }
        return FALSE;
    }

    SkinWindowBase* window_;
    ZtWindow* widget_;
    AtkObject* accessible_;
    Model model_;
    // True until the first snapshot; it is set again by each reported change.
    bool dirty_ = true;
    // True only inside ControlDestroyed.
    bool destroying_ = false;
    // The id of the pending idle sync, 0 when none is pending.
    guint idle_ = 0;
    // The id of the focus-in handler, 0 once it has been disconnected.
    gulong focusIn_ = 0;
    std::unordered_map<const Control*, AtkObject*> objects_;  // one reference each
};

// Builds the mirror on first use, but only for a ZtWindow that still has its window and only
// before widget_unset. It is returned only while attached, so callers fall back to
// GtkWindowAccessible's answers, or to empty ones.
WindowMirror* MirrorOf(ZtWindowAccessible* self) {
    if (!self->mirror && !self->detached) {
        GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(self));
        // Checked before the cast, because the accessible's widget may be of another type or
        // already gone.
        auto* window = widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, zt_window_get_type())
                           ? reinterpret_cast<ZtWindow*>(widget)
                           : nullptr;
        if (window && window->window) self->mirror = new WindowMirror(*window->window, window, ATK_OBJECT(self));
    }
    return self->mirror && self->mirror->Attached() ? self->mirror : nullptr;
}

// The node of a control's accessible now, or nullptr when it is defunct.
const Node* NodeOf(gpointer object) {
    ControlData* d = ZT_CONTROL(object)->data;
    // Retire clears both pointers, so a retired accessible stops here without syncing.
    if (!d->mirror || !d->control) return nullptr;
    const Node* n = d->mirror->NodeOf(d->control);
    // A look taken just now may have retired this very accessible.
    return d->control ? n : nullptr;
}

// Node rectangles are relative to the window, so the window's top-left corner is added. Example: a
// node at (10, 20) in a window at (100, 200) is at (110, 220) on the screen.
Rect ScreenRect(ControlData* d, const Node& n) {
    const Rect w = d->mirror->Window()->GetWindowRect();
    return n.rect.Offset(w.left, w.top);
}

}  // namespace toolkit::gtk_a11y

using toolkit::gtk_a11y::ControlData;
using toolkit::gtk_a11y::NodeOf;
namespace a11y = toolkit::accessibility;

// ---------------------------------------------------------------------------------------
// ZtWindow

static void zt_window_destroy(GtkWidget* widget) {
    // Tears down the mirror and the registry entry before GTK's destroy runs, so no accessible
    // reaches the window once destroy is under way.
    auto* self = reinterpret_cast<ZtWindow*>(widget);
    if (self->mirror) self->mirror->Detach();
    if (self->window) toolkit::gtk_a11y::Windows().erase(self->window);
    // With the window pointer gone, MirrorOf builds no new mirror for this widget.
    self->window = nullptr;
    GTK_WIDGET_CLASS(zt_window_parent_class)->destroy(widget);
}

static void zt_window_init(ZtWindow* self) {
    self->window = nullptr;
    self->mirror = nullptr;
}

static void zt_window_class_init(ZtWindowClass* klass) {
    GTK_WIDGET_CLASS(klass)->destroy = zt_window_destroy;
    // Makes gtk_widget_get_accessible create a ZtWindowAccessible for these windows.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), zt_window_accessible_get_type());
}

// ---------------------------------------------------------------------------------------
// ZtWindowAccessible: the window's own accessible, with the controls as its children.

static const gchar* zt_window_accessible_get_name(AtkObject* object) {
    // The window's title comes from the snapshot; without a mirror, GtkWindowAccessible's name is
    // used. The pointer is valid until the next sync replaces the model.
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    if (toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self))
        return mirror->Current().name.c_str();
    return ATK_OBJECT_CLASS(zt_window_accessible_parent_class)->get_name(object);
}

static const gchar* zt_window_accessible_get_description(AtkObject* object) {
    // An empty description in the snapshot also falls back to the parent class's.
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    if (toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self)) {
        const std::string& d = mirror->Current().description;
        if (!d.empty()) return d.c_str();
    }
    return ATK_OBJECT_CLASS(zt_window_accessible_parent_class)->get_description(object);
}

static AtkRole zt_window_accessible_get_role(AtkObject* object) {
    // Without a mirror, the parent class's role is used.
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    if (toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self))
        return toolkit::gtk_a11y::AtkRoleOf(mirror->Current().role);
    return ATK_OBJECT_CLASS(zt_window_accessible_parent_class)->get_role(object);
}

static gint zt_window_accessible_get_n_children(AtkObject* object) {
    // With no mirror the window reports no children, rather than the parent class's.
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self);
    return mirror ? static_cast<gint>(mirror->Current().top.size()) : 0;
}

static AtkObject* zt_window_accessible_ref_child(AtkObject* object, gint i) {
    // Returns a new reference, as ref_child has to; nullptr for an index out of range or for a
    // node without an accessible.
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self);
    if (!mirror) return nullptr;
    const Model& m = mirror->Current();
    if (i < 0 || static_cast<size_t>(i) >= m.top.size()) return nullptr;
    AtkObject* child = mirror->ObjectAt(m.top[static_cast<size_t>(i)]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// Starts from GtkWindowAccessible's states and adds only modal from the snapshot.
static AtkStateSet* zt_window_accessible_ref_state_set(AtkObject* object) {
    AtkStateSet* set = ATK_OBJECT_CLASS(zt_window_accessible_parent_class)->ref_state_set(object);
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    if (toolkit::gtk_a11y::WindowMirror* mirror = toolkit::gtk_a11y::MirrorOf(self)) {
        if (mirror->Current().states & a11y::kModal) atk_state_set_add_state(set, ATK_STATE_MODAL);
    }
    return set;
}

// Runs the parent's initialize first. The id given to the window's accessible is its skin file.
static void zt_window_accessible_initialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(zt_window_accessible_parent_class)->initialize(object, data);
    // Asked for by a reader: from now on the window reports its changes.
    if (toolkit::gtk_a11y::WindowMirror* mirror =
            toolkit::gtk_a11y::MirrorOf(reinterpret_cast<ZtWindowAccessible*>(object))) {
#if ATK_CHECK_VERSION(2, 34, 0)
        atk_object_set_accessible_id(object, mirror->Window()->GetSkinFile().c_str());
#endif
    }
}

// Detaches the mirror and sets the flag that stops MirrorOf from making another. The mirror object
// itself stays until finalize deletes it.
static void zt_window_accessible_widget_unset(GtkAccessible* accessible) {
    auto* self = reinterpret_cast<ZtWindowAccessible*>(accessible);
    if (self->mirror) self->mirror->Detach();
    self->detached = true;
    if (GTK_ACCESSIBLE_CLASS(zt_window_accessible_parent_class)->widget_unset)
        GTK_ACCESSIBLE_CLASS(zt_window_accessible_parent_class)->widget_unset(accessible);
}

// The mirror's destructor calls Detach, which does nothing when widget_unset has already run.
static void zt_window_accessible_finalize(GObject* object) {
    auto* self = reinterpret_cast<ZtWindowAccessible*>(object);
    delete self->mirror;
    self->mirror = nullptr;
    G_OBJECT_CLASS(zt_window_accessible_parent_class)->finalize(object);
}

static void zt_window_accessible_init(ZtWindowAccessible* self) {
    self->mirror = nullptr;
    self->detached = false;
}

static void zt_window_accessible_class_init(ZtWindowAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = zt_window_accessible_initialize;
    atk->get_name = zt_window_accessible_get_name;
    atk->get_description = zt_window_accessible_get_description;
    atk->get_role = zt_window_accessible_get_role;
    atk->get_n_children = zt_window_accessible_get_n_children;
    atk->ref_child = zt_window_accessible_ref_child;
    atk->ref_state_set = zt_window_accessible_ref_state_set;
    GTK_ACCESSIBLE_CLASS(klass)->widget_unset = zt_window_accessible_widget_unset;
    G_OBJECT_CLASS(klass)->finalize = zt_window_accessible_finalize;
}

// ---------------------------------------------------------------------------------------
// ZtControlAccessible: what every presented control has.

static const gchar* zt_control_get_name(AtkObject* object) {
    // Refreshes the cached copy from the live node; a defunct accessible answers with the last
    // copy, which removal events rely on. The pointer is valid until the next call.
    ControlData* d = ZT_CONTROL(object)->data;
    if (const toolkit::accessibility::Node* n = NodeOf(object)) d->name = n->name;
    return d->name.c_str();
}

static const gchar* zt_control_get_description(AtkObject* object) {
    // An empty description is reported as none, as nullptr.
    ControlData* d = ZT_CONTROL(object)->data;
    if (const toolkit::accessibility::Node* n = NodeOf(object)) d->description = n->description;
    return d->description.empty() ? nullptr : d->description.c_str();
}

static AtkRole zt_control_get_role(AtkObject* object) {
    // Answers from the role fixed at creation, so it holds even once the accessible is defunct.
    return toolkit::gtk_a11y::AtkRoleOf(ZT_CONTROL(object)->data->role);
}

static AtkObject* zt_control_get_parent(AtkObject* object) {
    // A top-level node's parent is the window's accessible; a defunct accessible has no parent.
    ControlData* d = ZT_CONTROL(object)->data;
    const toolkit::accessibility::Node* n = NodeOf(object);
    return n ? d->mirror->ObjectAt(n->parent) : nullptr;
}

static gint zt_control_get_n_children(AtkObject* object) {
    const toolkit::accessibility::Node* n = NodeOf(object);
    return n ? static_cast<gint>(n->children.size()) : 0;
}

static AtkObject* zt_control_ref_child(AtkObject* object, gint i) {
    ControlData* d = ZT_CONTROL(object)->data;
    const toolkit::accessibility::Node* n = NodeOf(object);
    if (!n || i < 0 || static_cast<size_t>(i) >= n->children.size()) return nullptr;
    AtkObject* child = d->mirror->ObjectAt(n->children[static_cast<size_t>(i)]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

static gint zt_control_get_index_in_parent(AtkObject* object) {
    // Searches the parent's children for this node's index. Example: the parent's children are [4,
    // 9, 12] and this is node 9, so the answer is 1. It is -1 when defunct or not found.
    ControlData* d = ZT_CONTROL(object)->data;
    const toolkit::accessibility::Node* n = NodeOf(object);
    if (!n) return -1;
    const Model& m = d->mirror->Current();
    const std::vector<int>& siblings = n->parent < 0 ? m.top : m.nodes[static_cast<size_t>(n->parent)].children;
    // at() cannot throw here: NodeOf found the node, so the control is in the index of the same
    // model.
    const int self = m.index.at(d->control);
    auto it = std::find(siblings.begin(), siblings.end(), self);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// Built from scratch, with nothing from the parent class: a defunct accessible has only DEFUNCT; a
// live one has one ATK state for each single bit of n->states, tried upward from 1 while the bit
// is not above kAllStates.
static AtkStateSet* zt_control_ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const toolkit::accessibility::Node* n = NodeOf(object);
    if (!n) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    for (uint32_t bit = 1; bit <= a11y::kAllStates; bit <<= 1) {
        if (n->states & bit) atk_state_set_add_state(set, toolkit::gtk_a11y::AtkStateOf(static_cast<a11y::State>(bit)));
    }
    return set;
}

// An empty set when defunct. Each relation is added only when the other control has an accessible.
static AtkRelationSet* zt_control_ref_relation_set(AtkObject* object) {
    AtkRelationSet* set = atk_relation_set_new();
    ControlData* d = ZT_CONTROL(object)->data;
    const toolkit::accessibility::Node* n = NodeOf(object);
    if (!n) return set;
    auto relate = [&](AtkRelationType type, const Control* other) {
        if (AtkObject* target = other ? d->mirror->ObjectOf(other) : nullptr)
            atk_relation_set_add_relation_by_type(set, type, target);
    };
    relate(ATK_RELATION_LABELLED_BY, n->labelledBy);
    relate(ATK_RELATION_LABEL_FOR, n->labelFor);
    return set;
}

// One attribute, "toolkit-class", holding the control's class name. The list and its strings are
// freshly allocated for the caller. Only the stored pointers are checked, so no sync runs.
static AtkAttributeSet* zt_control_get_attributes(AtkObject* object) {
    ControlData* d = ZT_CONTROL(object)->data;
    if (!d->control || !d->mirror) return nullptr;
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("toolkit-class");
    attribute->value = g_strdup(d->control->GetClass().c_str());
    return g_slist_append(nullptr, attribute);
}

static void zt_control_finalize(GObject* object) {
    // Deletes the ControlData that zt_control_accessible_init allocated.
    delete ZT_CONTROL(object)->data;
    G_OBJECT_CLASS(zt_control_accessible_parent_class)->finalize(object);
}

static void zt_control_accessible_init(ZtControlAccessible* self) { self->data = new ControlData(); }

static void zt_control_accessible_class_init(ZtControlAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = zt_control_get_name;
    atk->get_description = zt_control_get_description;
    atk->get_role = zt_control_get_role;
    atk->get_parent = zt_control_get_parent;
    atk->get_n_children = zt_control_get_n_children;
    atk->ref_child = zt_control_ref_child;
    atk->get_index_in_parent = zt_control_get_index_in_parent;
    atk->ref_state_set = zt_control_ref_state_set;
    atk->ref_relation_set = zt_control_ref_relation_set;
    atk->get_attributes = zt_control_get_attributes;
    G_OBJECT_CLASS(klass)->finalize = zt_control_finalize;
}

// AtkComponent: where the control is on the screen, and the focus.

static void zt_control_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                   AtkCoordType coords) {
    *x = *y = *width = *height = -1;
    // All four values stay -1 when the accessible is defunct. Screen coordinates come from
    // ScreenRect; window and parent coordinates subtract an origin from them. Example: a node at
    // (110, 220) on the screen in a GdkWindow whose origin is (100, 195) is at (10, 25) in window
    // coordinates.
    ControlData* d = ZT_CONTROL(component)->data;
    const toolkit::accessibility::Node* n = NodeOf(component);
    if (!n) return;
    toolkit::Rect r = toolkit::gtk_a11y::ScreenRect(d, *n);
    int originX = 0, originY = 0;
    if (coords == ATK_XY_WINDOW) {
        // Relative to the toplevel window, whose corner lies outside the client area when a
        // shadow is drawn around it.
        if (GdkWindow* gdk = gtk_widget_get_window(d->mirror->Widget())) gdk_window_get_origin(gdk, &originX, &originY);
    }
#if ATK_CHECK_VERSION(2, 30, 0)
    // Parent coordinates: the parent node's screen corner, or, for a top-level node, the
    // GdkWindow's origin.
    if (coords == ATK_XY_PARENT) {
        const Model& m = d->mirror->Current();
        if (n->parent >= 0) {
            const toolkit::Rect p = toolkit::gtk_a11y::ScreenRect(d, m.nodes[static_cast<size_t>(n->parent)]);
            originX = p.left;
            originY = p.top;
        } else if (GdkWindow* gdk = gtk_widget_get_window(d->mirror->Widget())) {
            gdk_window_get_origin(gdk, &originX, &originY);
        }
    }
#endif
    *x = r.left - originX;
    *y = r.top - originY;
    *width = r.Width();
    *height = r.Height();
}

// A half-open rectangle: with extents (10, 20, 30, 40), x = 39 is inside and x = 40 is not. A
// defunct accessible, whose width is -1, contains no point.
static gboolean zt_control_contains(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
    gint cx, cy, cw, ch;
    zt_control_get_extents(component, &cx, &cy, &cw, &ch, coords);
    return cw > 0 && ch > 0 && x >= cx && y >= cy && x < cx + cw && y < cy + ch;
}

// Tries the children from last to first, so that where they overlap the later one in order wins.
// Each level returns a new reference and drops the ones it no longer needs.
static AtkObject* zt_control_ref_accessible_at_point(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
    // The deepest showing child under the point.
    const gint count = atk_object_get_n_accessible_children(ATK_OBJECT(component));
    for (gint i = count - 1; i >= 0; --i) {
        AtkObject* child = atk_object_ref_accessible_child(ATK_OBJECT(component), i);
        if (!child) continue;
        const toolkit::accessibility::Node* n = NodeOf(child);
        // Children that are defunct, not showing or not under the point are skipped.
        if (n && (n->states & a11y::kShowing) && zt_control_contains(ATK_COMPONENT(child), x, y, coords)) {
            AtkObject* deeper = zt_control_ref_accessible_at_point(ATK_COMPONENT(child), x, y, coords);
            if (deeper) {
                g_object_unref(child);
                return deeper;
            }
            // No deeper child is under the point, so this child is the answer, with the reference
            // taken above.
            return child;
        }
        g_object_unref(child);
    }
    return nullptr;
}

static AtkLayer zt_control_get_layer(AtkComponent*) { return ATK_LAYER_WIDGET; }

// Focus is given only to a live, focusable, showing control in a window that takes input.
static gboolean zt_control_grab_focus(AtkComponent* component) {
    ControlData* d = ZT_CONTROL(component)->data;
    const toolkit::accessibility::Node* n = NodeOf(component);
    if (!n || !(n->states & a11y::kFocusable) || !(n->states & a11y::kShowing)) return FALSE;
    SkinWindowBase* window = d->mirror->Window();
    if (!window->IsInputEnabled()) return FALSE;
    // A page tab takes the focus only when it is the selected page, and then the window's focus is
    // cleared rather than set to a control.
    if (n->role == Role::PageTab) {
        // The focus on the page itself: no control of it.
        if (!(n->states & a11y::kSelected)) return FALSE;
        window->SetFocus(nullptr);
    } else {
        // Any other control also has to be enabled; its own Control is then focused.
        if (!d->control->IsEnabled()) return FALSE;
        window->SetFocus(d->control);
    }
    // A window that is not active is brought to the front, so that the focus just set can be seen
    // and used.
    if (!gtk_window_is_active(GTK_WINDOW(d->mirror->Widget()))) window->BringToFront();
    return TRUE;
}

static void zt_control_component_init(AtkComponentIface* iface) {
    iface->get_extents = zt_control_get_extents;
    iface->contains = zt_control_contains;
    iface->ref_accessible_at_point = zt_control_ref_accessible_at_point;
    iface->get_layer = zt_control_get_layer;
    iface->grab_focus = zt_control_grab_focus;
}

// ---------------------------------------------------------------------------------------
// Buttons and check boxes: one action, which does what a click does.

static gint zt_button_get_n_actions(AtkAction* action) {
    // One action, only for a live control that has an action name.
    return NodeOf(action) && !ZT_CONTROL(action)->data->action.empty() ? 1 : 0;
}

static gboolean zt_button_do_action(AtkAction* action, gint i) {
    ControlData* d = ZT_CONTROL(action)->data;
    if (i != 0 || !NodeOf(action)) return FALSE;
    // Reports whatever Press returns.
    return a11y::Press(*d->control) ? TRUE : FALSE;
}

// Read from the name stored at creation, without looking at the node.
static const gchar* zt_button_get_action_name(AtkAction* action, gint i) {
    ControlData* d = ZT_CONTROL(action)->data;
    return i == 0 && !d->action.empty() ? d->action.c_str() : nullptr;
}

static const gchar* zt_button_get_action_description(AtkAction* action, gint i) {
    ControlData* d = ZT_CONTROL(action)->data;
    if (i != 0 || d->action.empty()) return nullptr;
    // The name "toggle" gets the tick text; any other name gets the press text.
    return d->action == "toggle" ? "Ticks or unticks the box, as a click does" : "Presses the button, as a click does";
}

static void zt_button_accessible_init(ZtButtonAccessible*) {}
static void zt_button_accessible_class_init(ZtButtonAccessibleClass*) {}

static void zt_button_action_init(AtkActionIface* iface) {
    iface->get_n_actions = zt_button_get_n_actions;
    iface->do_action = zt_button_do_action;
    iface->get_name = zt_button_get_action_name;
    // The localised name is the plain name.
    iface->get_localized_name = zt_button_get_action_name;
    iface->get_description = zt_button_get_action_description;
}

// ---------------------------------------------------------------------------------------
// Labels and edit boxes: their text, in characters, with the caret and the selection.

namespace {

// The characters of a text as code points, for offsets and granularities.
std::vector<gunichar> CodePoints(const std::string& text) {
    // Walks UTF-8 with GLib until the first NUL byte and expects valid UTF-8.
    std::vector<gunichar> out;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
    return out;
}

// The unit of text around an offset: a character, a word (a run without blanks), or a line
// (sentences and paragraphs are lines here: these texts are short).
void UnitAt(const std::vector<gunichar>& chars, int offset, AtkTextGranularity granularity, int* start, int* end) {
    // Examples: in "ab  cd" the word at offset 1 is [0, 4), "ab" with the two blanks after it; in
    // "one\ntwo" the line at offset 1 is [0, 4) with its line end, and at offset 5 it is [4, 7).
    // For characters, an offset at the end gives the empty unit [count, count).
    const int count = static_cast<int>(chars.size());
    offset = std::clamp(offset, 0, count);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = std::min(offset, count);
        *end = std::min(offset + 1, count);
        return;
    }
    auto breaks = [&](gunichar c) {
        // Anything other than a word breaks only at '\n', which is how sentence and paragraph
        // granularities become lines.
        return granularity == ATK_TEXT_GRANULARITY_WORD ? g_unichar_isspace(c) != 0 : c == '\n';
    };
    int s = offset, e = offset;
    while (s > 0 && !breaks(chars[static_cast<size_t>(s - 1)])) --s;
    while (e < count && !breaks(chars[static_cast<size_t>(e)])) ++e;
    // A line keeps its line end; a word the blanks after it.
    while (e < count && breaks(chars[static_cast<size_t>(e)])) {
        ++e;
        // A line takes a single line end; a word takes every blank after it.
        if (granularity != ATK_TEXT_GRANULARITY_WORD) break;
    }
    *start = s;
    *end = e;
}

// Word and sentence boundaries map to their granularities; line boundaries and any other value map
// to lines.
AtkTextGranularity GranularityOf(AtkTextBoundary boundary) {
    switch (boundary) {
        case ATK_TEXT_BOUNDARY_CHAR:
            return ATK_TEXT_GRANULARITY_CHAR;
        case ATK_TEXT_BOUNDARY_WORD_START:
        case ATK_TEXT_BOUNDARY_WORD_END:
            return ATK_TEXT_GRANULARITY_WORD;
        case ATK_TEXT_BOUNDARY_SENTENCE_START:
        case ATK_TEXT_BOUNDARY_SENTENCE_END:
            return ATK_TEXT_GRANULARITY_SENTENCE;
        default:
            return ATK_TEXT_GRANULARITY_LINE;
    }
}

// Character offsets become byte offsets through ByteOffset; the result is newly allocated for the
// caller, and start must not be after end.
gchar* Slice(const std::string& text, int start, int end) {
    const size_t a = a11y::ByteOffset(text, start), b = a11y::ByteOffset(text, end);
    return g_strndup(text.c_str() + a, b - a);
}

}  // namespace

static gchar* zt_text_get_text(AtkText* text, gint start, gint end) {
    // Example: "héllo" has 5 characters, so get_text(2, -1) sets end to 5 and returns "llo". A
    // defunct accessible gives a new empty string.
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n) return g_strdup("");
    const int count = a11y::CharCount(n->text);
    // A negative end, or one past the text, means the end of the text; start is then clamped into
    // [0, end].
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    return Slice(n->text, start, end);
}

static gint zt_text_get_character_count(AtkText* text) {
    const toolkit::accessibility::Node* n = NodeOf(text);
    return n ? a11y::CharCount(n->text) : 0;
}

static gunichar zt_text_get_character_at_offset(AtkText* text, gint offset) {
    // 0 for an offset outside the text or a defunct accessible.
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n) return 0;
    const std::vector<gunichar> chars = CodePoints(n->text);
    return offset >= 0 && static_cast<size_t>(offset) < chars.size() ? chars[static_cast<size_t>(offset)] : 0;
}

static gint zt_text_get_caret_offset(AtkText* text) {
    const toolkit::accessibility::Node* n = NodeOf(text);
    // -1 when defunct.
    return n ? n->caret : -1;
}

// Only Edit controls move the caret, so labels answer FALSE. The character offset becomes a byte
// offset in the edit's current text, a negative one counting as 0, and an empty selection is set
// there.
static gboolean zt_text_set_caret_offset(AtkText* text, gint offset) {
    ControlData* d = ZT_CONTROL(text)->data;
    const toolkit::accessibility::Node* n = NodeOf(text);
    auto* edit = n ? dynamic_cast<toolkit::Edit*>(d->control) : nullptr;
    if (!edit) return FALSE;
    const size_t at = a11y::ByteOffset(edit->GetText(), std::max(0, offset));
    edit->SetSel(at, at);
    return TRUE;
}

// A defunct accessible gives an empty unit at 0.
static gchar* zt_text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                                           gint* end) {
    *start = *end = 0;
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n) return g_strdup("");
    UnitAt(CodePoints(n->text), offset, granularity, start, end);
    return Slice(n->text, *start, *end);
}

static gchar* zt_text_get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return zt_text_get_string_at_offset(text, offset, GranularityOf(boundary), start, end);
}

// Finds the unit around offset, and then the unit around the character just before its start.
// Example: in "ab cd" the word before offset 4 is [0, 3), "ab ". At the start of the text the
// answer is empty.
static gchar* zt_text_get_text_before_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                                             gint* end) {
    *start = *end = 0;
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n) return g_strdup("");
    const std::vector<gunichar> chars = CodePoints(n->text);
    int s, e;
    UnitAt(chars, offset, GranularityOf(boundary), &s, &e);
    if (s == 0) return g_strdup("");
    UnitAt(chars, s - 1, GranularityOf(boundary), start, end);
    return Slice(n->text, *start, *end);
}

// Finds the unit around offset, and then the unit that begins where it ends. Example: in "ab cd"
// the word after offset 0 is [3, 5), "cd". When the unit already reaches the end, the answer is
// empty at the text's length.
static gchar* zt_text_get_text_after_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start,
                                            gint* end) {
    *start = *end = 0;
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n) return g_strdup("");
    const std::vector<gunichar> chars = CodePoints(n->text);
    int s, e;
    UnitAt(chars, offset, GranularityOf(boundary), &s, &e);
    if (e >= static_cast<int>(chars.size())) {
        *start = *end = static_cast<int>(chars.size());
        return g_strdup("");
    }
    UnitAt(chars, e, GranularityOf(boundary), start, end);
    return Slice(n->text, *start, *end);
}

// At most one selection, and only when it is non-empty.
static gint zt_text_get_n_selections(AtkText* text) {
    const toolkit::accessibility::Node* n = NodeOf(text);
    return n && n->selectionEnd > n->selectionStart ? 1 : 0;
}

// nullptr, with start and end 0, for any index but 0, an empty selection or a defunct accessible.
static gchar* zt_text_get_selection(AtkText* text, gint i, gint* start, gint* end) {
    *start = *end = 0;
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n || i != 0 || n->selectionEnd <= n->selectionStart) return nullptr;
    *start = n->selectionStart;
    *end = n->selectionEnd;
    return Slice(n->text, *start, *end);
}

// Only selection 0 of an Edit can be set; the character offsets are turned into byte offsets in
// the edit's current text.
static gboolean zt_text_set_selection(AtkText* text, gint i, gint start, gint end) {
    ControlData* d = ZT_CONTROL(text)->data;
    auto* edit = NodeOf(text) ? dynamic_cast<toolkit::Edit*>(d->control) : nullptr;
    if (!edit || i != 0) return FALSE;
    const std::string& t = edit->GetText();
    edit->SetSel(a11y::ByteOffset(t, std::max(0, start)), a11y::ByteOffset(t, std::max(0, end)));
    return TRUE;
}

// Adds only when there is no selection yet, since at most one is kept.
static gboolean zt_text_add_selection(AtkText* text, gint start, gint end) {
    return zt_text_get_n_selections(text) == 0 && zt_text_set_selection(text, 0, start, end);
}

// Collapses the selection to an empty one at the caret; for a label this fails, as
// set_caret_offset does.
static gboolean zt_text_remove_selection(AtkText* text, gint i) {
    const toolkit::accessibility::Node* n = NodeOf(text);
    if (!n || i != 0) return FALSE;
    return zt_text_set_caret_offset(text, n->caret);
}

static void zt_text_accessible_init(ZtTextAccessible*) {}
static void zt_text_accessible_class_init(ZtTextAccessibleClass*) {}

static void zt_text_text_init(AtkTextIface* iface) {
    iface->get_text = zt_text_get_text;
    iface->get_character_count = zt_text_get_character_count;
    iface->get_character_at_offset = zt_text_get_character_at_offset;
    iface->get_caret_offset = zt_text_get_caret_offset;
    iface->set_caret_offset = zt_text_set_caret_offset;
    iface->get_string_at_offset = zt_text_get_string_at_offset;
    iface->get_text_at_offset = zt_text_get_text_at_offset;
    iface->get_text_before_offset = zt_text_get_text_before_offset;
    iface->get_text_after_offset = zt_text_get_text_after_offset;
    iface->get_n_selections = zt_text_get_n_selections;
    iface->get_selection = zt_text_get_selection;
    iface->set_selection = zt_text_set_selection;
    iface->add_selection = zt_text_add_selection;
    iface->remove_selection = zt_text_remove_selection;
}

// AtkEditableText: a reader may type into the edit box as the user would (its limits hold).

namespace {

// Only a live Edit that is enabled and not read-only accepts text from a reader.
toolkit::Edit* WritableEdit(gpointer object) {
    ControlData* d = ZT_CONTROL(object)->data;
    auto* edit = NodeOf(object) ? dynamic_cast<toolkit::Edit*>(d->control) : nullptr;
    return edit && edit->IsEnabled() && !edit->IsReadOnly() ? edit : nullptr;
}

// Selects the range and replaces the selection, so the edit applies its own rules to what comes
// in. Offsets are in characters, clamped as get_text clamps them. Example: in "hello", start 1 and
// end 3 select "el".
void Replace(toolkit::Edit& edit, int start, int end, const std::string& with) {
    const std::string& t = edit.GetText();
    const int count = a11y::CharCount(t);
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    edit.SetSel(a11y::ByteOffset(t, start), a11y::ByteOffset(t, end));
    edit.ReplaceSelection(with);
}

}  // namespace

static void zt_edit_set_text_contents(AtkEditableText* text, const gchar* contents) {
    // A null contents empties the edit.
    if (toolkit::Edit* edit = WritableEdit(text)) Replace(*edit, 0, -1, contents ? contents : "");
}

static void zt_edit_insert_text(AtkEditableText* text, const gchar* string, gint length, gint* position) {
    toolkit::Edit* edit = WritableEdit(text);
    if (!edit || !string || !position) return;
    // A negative length means the string runs to its NUL.
    const std::string inserted = length < 0 ? std::string(string) : std::string(string, static_cast<size_t>(length));
    Replace(*edit, *position, *position, inserted);
    *position = a11y::CharOffset(edit->GetText(), edit->GetCaret());
}

static void zt_edit_delete_text(AtkEditableText* text, gint start, gint end) {
    // A negative end, or one past the text, deletes to the end.
    if (toolkit::Edit* edit = WritableEdit(text)) Replace(*edit, start, end, "");
}

static void zt_edit_accessible_init(ZtEditAccessible*) {}
static void zt_edit_accessible_class_init(ZtEditAccessibleClass*) {}

static void zt_edit_editable_init(AtkEditableTextIface* iface) {
    iface->set_text_contents = zt_edit_set_text_contents;
    iface->insert_text = zt_edit_insert_text;
    iface->delete_text = zt_edit_delete_text;
}

// ---------------------------------------------------------------------------------------
// Progress bars: the value and its range; readers cannot set it.

static void zt_progress_get_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
    // No text is given for the value; 0 when defunct.
    const toolkit::accessibility::Node* n = NodeOf(value);
    if (current) *current = n ? n->value : 0;
    if (text) *text = nullptr;
}

static AtkRange* zt_progress_get_range(AtkValue* value) {
    const toolkit::accessibility::Node* n = NodeOf(value);
    // A new AtkRange owned by the caller, or nullptr when defunct.
    return n ? atk_range_new(n->minimum, n->maximum, nullptr) : nullptr;
}

// No step is reported, since readers cannot set the value.
static gdouble zt_progress_get_increment(AtkValue*) { return 0; }

static void zt_progress_set_value(AtkValue*, gdouble) {}

// out has to be an uninitialised GValue, as g_value_init requires.
static void SetDouble(GValue* out, double v) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, v);
}

static void zt_progress_get_current_value(AtkValue* value, GValue* out) {
    const toolkit::accessibility::Node* n = NodeOf(value);
    SetDouble(out, n ? n->value : 0);
}

static void zt_progress_get_maximum_value(AtkValue* value, GValue* out) {
    const toolkit::accessibility::Node* n = NodeOf(value);
    SetDouble(out, n ? n->maximum : 0);
}

static void zt_progress_get_minimum_value(AtkValue* value, GValue* out) {
    const toolkit::accessibility::Node* n = NodeOf(value);
    SetDouble(out, n ? n->minimum : 0);
}

static void zt_progress_accessible_init(ZtProgressAccessible*) {}
static void zt_progress_accessible_class_init(ZtProgressAccessibleClass*) {}

static void zt_progress_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = zt_progress_get_value_and_text;
    iface->get_range = zt_progress_get_range;
    iface->get_increment = zt_progress_get_increment;
    iface->set_value = zt_progress_set_value;
    iface->get_current_value = zt_progress_get_current_value;
    iface->get_maximum_value = zt_progress_get_maximum_value;
    iface->get_minimum_value = zt_progress_get_minimum_value;
}

// ---------------------------------------------------------------------------------------
// Page tab lists: which page shows. Only the installer's own buttons turn pages.

static gint zt_tab_list_get_selection_count(AtkSelection* selection) {
    const toolkit::accessibility::Node* n = NodeOf(selection);
    if (!n) return 0;
    const Model& m = ZT_CONTROL(selection)->data->mirror->Current();
    return static_cast<gint>(std::count_if(n->children.begin(), n->children.end(), [&](int child) {
        return (m.nodes[static_cast<size_t>(child)].states & a11y::kSelected) != 0;
    }));
}

// Returns the i-th selected child in child order, with a new reference; nullptr when there are
// fewer selected children than i + 1.
static AtkObject* zt_tab_list_ref_selection(AtkSelection* selection, gint i) {
    ControlData* d = ZT_CONTROL(selection)->data;
    const toolkit::accessibility::Node* n = NodeOf(selection);
    if (!n) return nullptr;
    const Model& m = d->mirror->Current();
    for (int child : n->children) {
        if (!(m.nodes[static_cast<size_t>(child)].states & a11y::kSelected)) continue;
        if (i-- == 0) {
            AtkObject* page = d->mirror->ObjectAt(child);
            return page ? ATK_OBJECT(g_object_ref(page)) : nullptr;
        }
    }
    return nullptr;
}

// i here is a child index, not an index among the selected children.
static gboolean zt_tab_list_is_child_selected(AtkSelection* selection, gint i) {
    const toolkit::accessibility::Node* n = NodeOf(selection);
    if (!n || i < 0 || static_cast<size_t>(i) >= n->children.size()) return FALSE;
    const Model& m = ZT_CONTROL(selection)->data->mirror->Current();
    return (m.nodes[static_cast<size_t>(n->children[static_cast<size_t>(i)])].states & a11y::kSelected) != 0;
}

// Every request to change the selection fails, so the selected page can only change through the
// window itself.
static gboolean zt_tab_list_refuse(AtkSelection*, gint) { return FALSE; }
static gboolean zt_tab_list_refuse_all(AtkSelection*) { return FALSE; }

static void zt_tab_list_accessible_init(ZtTabListAccessible*) {}
static void zt_tab_list_accessible_class_init(ZtTabListAccessibleClass*) {}

static void zt_tab_list_selection_init(AtkSelectionIface* iface) {
    iface->get_selection_count = zt_tab_list_get_selection_count;
    iface->ref_selection = zt_tab_list_ref_selection;
    iface->is_child_selected = zt_tab_list_is_child_selected;
    iface->add_selection = zt_tab_list_refuse;
    iface->remove_selection = zt_tab_list_refuse;
    iface->clear_selection = zt_tab_list_refuse_all;
    iface->select_all_selection = zt_tab_list_refuse_all;
}

// ---------------------------------------------------------------------------------------

namespace toolkit {

using gtk_a11y::MirrorOf;
using gtk_a11y::WindowMirror;
using gtk_a11y::Windows;

// Makes a toplevel ZtWindow for the window and registers it so that AccessibleOf can find it; a
// second call for the same window replaces the entry.
GtkWidget* NewAccessibleWindow(SkinWindowBase& window) {
    auto* widget =
        reinterpret_cast<ZtWindow*>(g_object_new(zt_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
    widget->window = &window;
    Windows()[&window] = widget;
    return GTK_WIDGET(widget);
}

// gtk_widget_get_accessible makes the accessible on the first call, and its initialize builds the
// mirror. nullptr for a window that was never registered here or whose widget has been destroyed.
AtkObject* AccessibleOf(SkinWindowBase& window) {
    auto it = Windows().find(&window);
    return it == Windows().end() ? nullptr : gtk_widget_get_accessible(GTK_WIDGET(it->second));
}

AtkObject* AccessibleOf(SkinWindowBase& window, const Control& control) {
    AtkObject* accessible = AccessibleOf(window);
    // Checked before the cast, because only a ZtWindowAccessible has a mirror.
    if (!accessible || !G_TYPE_CHECK_INSTANCE_TYPE(accessible, zt_window_accessible_get_type())) return nullptr;
    WindowMirror* mirror = MirrorOf(reinterpret_cast<ZtWindowAccessible*>(accessible));
    if (!mirror) return nullptr;
    // Syncs first, so a control added since the last sync already has its accessible.
    mirror->Current();
    return mirror->ObjectOf(&control);
}

}  // namespace toolkit
