#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/painter.h"
#include "toolkit/types.h"

namespace toolkit {

class SkinWindowBase;
class Container;

enum class EventType {
    MouseEnter,
    MouseLeave,
    MouseMove,
    ButtonDown,
    ButtonUp,
    KeyDown,  // key: one of the kKey… codes, modifiers: kMod… bits
    Text,     // text: committed input (UTF-8)
    Preedit,  // text: the input method's composition, cursor: byte offset in it
    SetFocus,
    KillFocus,
    Timer,  // timerId
};

struct Event {
    explicit Event(EventType t, Point p = {}) : type(t), pt(p) {}
    EventType type;
    Point pt;  // window client coordinates
    unsigned key = 0;
    unsigned modifiers = 0;
    unsigned timerId = 0;
    std::string text;
    int cursor = 0;
    bool handled = false;  // set by a control that consumed a key
};

constexpr unsigned kModShift = 1, kModControl = 2, kModAlt = 4;
// Key codes (the values of the Windows virtual keys, so that message code reads familiar).
constexpr unsigned kKeyBack = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeySpace = 0x20,
                   kKeyEnd = 0x23, kKeyHome = 0x24, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
                   kKeyDelete = 0x2E, kKeyF4 = 0x73;
// Letters are their upper-case ASCII code ('A' … 'Z'), digits their ASCII code.

// Base of everything in a window's tree: rectangle, looks shared by all controls, text.
class Control {
public:
    Control();
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual std::string GetClass() const { return "Control"; }
    // Applies one layout attribute; subclasses handle theirs and pass the rest to the base.
    virtual void SetAttribute(const std::string& name, const std::string& value);
    // Called once when the control's window has been created (after the window's own
    // initialisation). Timers may be started here.
    virtual void Init() {}
    // Input, focus and timer events. The base turns a timer into a "timer" notification.
    virtual void DoEvent(Event& e);
    // Drawing: background colour, background image, state image, text, border.
    virtual void Paint(Painter& p);
    virtual void PaintBkColor(Painter& p);
    virtual void PaintBkImage(Painter& p);
    virtual void PaintStatusImage(Painter& p) { (void)p; }
    virtual void PaintText(Painter& p) { (void)p; }
    virtual void PaintBorder(Painter& p);
    // Places the control (window client coordinates); containers place their children.
    virtual void SetPos(const Rect& r);
    // Controls that take the pointer (buttons, check boxes, edits) answer true.
    virtual bool AcceptsMouse() const { return false; }
    virtual bool IsFocusable() const { return false; }
    // The deepest control at the point that takes the pointer, or nullptr.
    virtual Control* FindControlAt(Point pt);
    // Calls fn for this control and every descendant (depth first, document order).
    virtual void ForEach(const std::function<void(Control&)>& fn);

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    const Rect& GetPos() const { return rect_; }
    SkinWindowBase* GetWindow() const { return window_; }
    Container* GetParent() const { return parent_; }

    const std::string& GetText() const { return text_; }
    virtual void SetText(const std::string& text);
    const std::string& GetUserData() const { return userData_; }
    void SetUserData(const std::string& data) { userData_ = data; }
    const std::string& GetToolTip() const { return toolTip_; }

    bool IsVisible() const { return visible_; }
    virtual void SetVisible(bool visible);
    // Visible and every parent visible, and on the selected page of every tab layout above.
    bool IsVisibleOnScreen() const;
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    bool IsFocused() const { return focused_; }
    void SetFocus();
    bool IsHot() const { return hot_; }
    bool IsPushed() const { return pushed_; }

    int GetFixedWidth() const { return fixedWidth_; }
    int GetFixedHeight() const { return fixedHeight_; }
    void SetFixedWidth(int width);
    void SetFixedHeight(int height);
    int GetMinWidth() const { return minWidth_; }
    int GetMaxWidth() const { return maxWidth_; }
    int GetMinHeight() const { return minHeight_; }
    int GetMaxHeight() const { return maxHeight_; }
    const Rect& GetPadding() const { return padding_; }
    void SetPadding(const Rect& padding);
    bool IsFloat() const { return float_; }
    const Rect& GetFloatPos() const { return floatPos_; }

    Color GetBkColor() const { return bkColor_; }
    void SetBkColor(Color c);
    Color GetBorderColor() const { return borderColor_; }
    int GetBorderSize() const { return borderSize_; }
    Size GetBorderRound() const { return borderRound_; }
    const std::string& GetBkImage() const { return bkImage_; }
    void SetBkImage(const std::string& image);

    Color GetTextColor() const { return textColor_; }
    void SetTextColor(Color c);
    Color GetDisabledTextColor() const { return disabledTextColor_; }
    int GetFont() const { return font_; }
    void SetFont(int id);
    const TextStyle& GetTextStyle() const { return textStyle_; }
    void SetTextStyle(const TextStyle& style);
    const Rect& GetTextPadding() const { return textPadding_; }
    void SetTextPadding(const Rect& padding);

    // Draws an image reference in this control (for custom painting); false when missing.
    bool DrawImage(Painter& p, const std::string& reference);

    // Repaint this control; NeedUpdate also lays the window out again.
    void Invalidate();
    void NeedUpdate();

    // Used by the window and containers.
    void AttachTo(SkinWindowBase* window, Container* parent);
    void SetHot(bool hot);
    void SetPushed(bool pushed);
    void SetFocusedState(bool focused);

protected:
    // Sends a notification of this control to its window (synchronously).
    void Notify(const std::string& type, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The text colour for the current state (disabled → disabled colour when set).
    virtual Color CurrentTextColor() const;

    SkinWindowBase* window_ = nullptr;
    Container* parent_ = nullptr;
    std::string name_;
    std::string userData_;
    std::string toolTip_;
    Rect rect_;
    int fixedWidth_ = 0, fixedHeight_ = 0;
    int minWidth_ = 0, maxWidth_ = 0, minHeight_ = 0, maxHeight_ = 0;
    bool float_ = false;
    Rect floatPos_;
    Rect padding_;
    Color bkColor_ = 0;
    Color borderColor_ = 0;
    int borderSize_ = 0;
    Size borderRound_;
    std::string bkImage_;
    std::string text_;
    Color textColor_ = 0xFF000000u;
    Color disabledTextColor_ = 0;
    int font_ = -1;
    TextStyle textStyle_;
    Rect textPadding_;
    bool visible_ = true;
    bool enabled_ = true;
    bool focused_ = false;
    bool hot_ = false;
    bool pushed_ = false;
};

// A control holding others. The plain container gives every child its whole client area.
class Container : public Control {
public:
    std::string GetClass() const override { return "Container"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void Paint(Painter& p) override;
    void SetPos(const Rect& r) override;
    Control* FindControlAt(Point pt) override;
    void ForEach(const std::function<void(Control&)>& fn) override;

    // Takes ownership; joins the child to this container's window.
    Control* Add(std::unique_ptr<Control> child);
    size_t GetCount() const { return children_.size(); }
    Control* GetItemAt(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
    int GetItemIndex(const Control* child) const;
    // Whether this child is shown at all (a tab layout shows only its selected page).
    virtual bool IsChildShown(const Control* child) const;

    const Rect& GetInset() const { return inset_; }
    int GetChildPadding() const { return childPadding_; }

protected:
    Rect ClientRect() const { return rect_.Deflate(inset_); }
    void PlaceFloats();

    std::vector<std::unique_ptr<Control>> children_;
    Rect inset_;
    int childPadding_ = 0;
};

// Children stacked top to bottom.
class VerticalLayout : public Container {
public:
    std::string GetClass() const override { return "VerticalLayout"; }
    void SetPos(const Rect& r) override;
};

// Children side by side, left to right.
class HorizontalLayout : public Container {
public:
    std::string GetClass() const override { return "HorizontalLayout"; }
    void SetPos(const Rect& r) override;
};

// One page at a time.
class TabLayout : public Container {
public:
    std::string GetClass() const override { return "TabLayout"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    bool IsChildShown(const Control* child) const override;
    int GetCurSel() const { return selected_; }
    // Shows page index; when the page changes, sends "tabselect" (wParam the new page,
    // lParam the old one). False for an index out of range.
    bool SelectItem(int index, bool notify = true);

private:
    int selected_ = 0;
};

}  // namespace toolkit
