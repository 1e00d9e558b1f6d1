#pragma once
#include <string>

#include "toolkit/control.h"

typedef struct _PangoLayout PangoLayout;

namespace toolkit {

// Text in a rectangle.
class Label : public Control {
public:
    std::string GetClass() const override { return "Label"; }
    void PaintText(Painter& p) override;
};

// A clickable label with pictures and colours per state.
class Button : public Label {
public:
    Button();
    std::string GetClass() const override { return "Button"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(Event& e) override;
    // A disabled button without pictures or colours of its own for that state is drawn
    // faded, so that it never looks clickable; the focused button shows a dotted mark while
    // the window shows focus cues.
    void Paint(Painter& p) override;
    void PaintBkColor(Painter& p) override;
    void PaintStatusImage(Painter& p) override;
    bool AcceptsMouse() const override { return true; }
    bool IsFocusable() const override { return true; }
    // How opaque a faded disabled button is.
    static constexpr double kDisabledOpacity = 0.4;
    // What a click does: the button sends "click".
    virtual void Activate();

    const std::string& GetNormalImage() const { return normalImage_; }
    void SetNormalImage(const std::string& image) {
        normalImage_ = image;
        Invalidate();
    }
    void SetHotImage(const std::string& image) {
        hotImage_ = image;
        Invalidate();
    }
    void SetPushedImage(const std::string& image) {
        pushedImage_ = image;
        Invalidate();
    }
    void SetDisabledImage(const std::string& image) {
        disabledImage_ = image;
        Invalidate();
    }
    Color GetHotTextColor() const { return hotTextColor_; }
    Color GetPushedTextColor() const { return pushedTextColor_; }
    Color GetFocusedTextColor() const { return focusedTextColor_; }

protected:
    Color CurrentTextColor() const override;
    // The state picture to draw now ("" for none).
    virtual std::string CurrentStateImage() const;

    std::string normalImage_, hotImage_, pushedImage_, focusedImage_, disabledImage_;
    Color hotTextColor_ = 0, pushedTextColor_ = 0, focusedTextColor_ = 0;
    Color hotBkColor_ = 0, pushedBkColor_ = 0;
};

// A button with a tick. As "Option" with a group, ticking one unticks the others of the group.
class CheckBox : public Button {
public:
    CheckBox();
    std::string GetClass() const override { return "CheckBox"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void PaintBkColor(Painter& p) override;
    void Activate() override;

    bool IsSelected() const { return selected_; }
    // Ticks or unticks; when the tick changes and notify is set, sends "selectchanged".
    void Selected(bool selected, bool notify = true);
    const std::string& GetGroup() const { return group_; }
    void SetGroup(const std::string& group) { group_ = group; }

protected:
    Color CurrentTextColor() const override;
    std::string CurrentStateImage() const override;

private:
    bool selected_ = false;
    std::string group_;
    std::string selectedImage_, selectedHotImage_, selectedPushedImage_;
    Color selectedTextColor_ = 0, selectedBkColor_ = 0;
};

// One line of editable text: caret, selection, clipboard, input method composition.
class Edit : public Label {
public:
    std::string GetClass() const override { return "Edit"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(Event& e) override;
    void PaintText(Painter& p) override;
    bool AcceptsMouse() const override { return true; }
    bool IsFocusable() const override { return true; }
    void SetText(const std::string& text) override;

    size_t GetMaxChar() const { return maxChar_; }
    void SetMaxChar(size_t count) { maxChar_ = count; }
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool IsPassword() const { return password_; }
    // Caret and selection as byte offsets into the text (always on character boundaries).
    size_t GetCaret() const { return caret_; }
    void SetSel(size_t anchor, size_t caret);
    std::string GetSelectedText() const;
    void ReplaceSelection(const std::string& text);  // typed or pasted text (cut to maxchar)
    const std::string& GetPreedit() const { return preedit_; }
    // The caret's rectangle in window coordinates (where an input method shows its window).
    Rect CaretRect();

private:
    std::string ShownText() const;
    size_t ShownToText(size_t shownOffset) const;
    size_t TextToShown(size_t textOffset) const;
    PangoLayout* MakeLayout(cairo_t* cr, const std::string& shown) const;
    int CaretX(size_t textOffset);
    size_t OffsetAtX(int x);
    void ScrollToCaret();
    void MoveCaret(size_t to, bool extend);
    void Changed();

    size_t caret_ = 0, anchor_ = 0;
    size_t maxChar_ = 255;
    bool readOnly_ = false;
    bool password_ = false;
    int scroll_ = 0;
    std::string preedit_;
    int preeditCursor_ = 0;
    bool selecting_ = false;
};

// A bar filled in proportion to its value.
class Progress : public Label {
public:
    std::string GetClass() const override { return "Progress"; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void PaintStatusImage(Painter& p) override;

    int GetValue() const { return value_; }
    void SetValue(int value);
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    void SetRange(int min, int max);
    const std::string& GetForeImage() const { return foreImage_; }
    void SetForeImage(const std::string& image);
    bool IsHorizontal() const { return horizontal_; }

private:
    int min_ = 0, max_ = 100, value_ = 0;
    std::string foreImage_;
    Color foreColor_ = 0;
    bool horizontal_ = true;
};

}  // namespace toolkit
