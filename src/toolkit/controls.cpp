/*
 * Implements the skinnable Label, Button, CheckBox, Edit and Progress controls; each reads string
 * attributes in SetAttribute, hands names it does not know to its base class, and draws through
 * the painter hooks. Button and CheckBox turn mouse and key events into hot, pushed and focused
 * flags, then pick a per-state picture and colour, where an empty picture or a colour of 0 means
 * "not set, fall back". Edit holds UTF-8 text with caret and anchor as byte offsets on character
 * starts, and measures positions with a Pango layout of the shown text (stars for passwords, plus
 * any input method composition). Its edits go through Replace, which keeps a bounded undo stack,
 * while a window timer blinks the caret and the window's clipboard and primary selection carry
 * copied text. Progress fills a share of its rectangle in proportion to its value.
 */
#include "toolkit/controls.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/text.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {
// Every SetAttribute below matches attribute names through this one helper, so they all compare
// names the same way.
bool Is(const std::string& a, const char* b) { return platform::EqualsIgnoreCase(a, b); }
}  // namespace

void Label::PaintText(Painter& p) {
    // Nothing is drawn for empty text, so the painter is never handed an empty string.
    if (text_.empty()) return;
    p.DrawText(rect_.Deflate(textPadding_), text_, font_, CurrentTextColor(), textStyle_);
}

// ---------------------------------------------------------------------------------------

Button::Button() { textStyle_.h = HAlign::Center; }

void Button::SetAttribute(const std::string& name, const std::string& value) {
    // Colours that fail to parse become 0, which the paint and colour code treats as "no colour
    // for this state".
    if (Is(name, "normalimage")) normalImage_ = value;
    else if (Is(name, "hotimage")) hotImage_ = value;
    else if (Is(name, "pushedimage")) pushedImage_ = value;
    else if (Is(name, "focusedimage")) focusedImage_ = value;
    else if (Is(name, "disabledimage")) disabledImage_ = value;
    else if (Is(name, "hottextcolor")) hotTextColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "pushedtextcolor")) pushedTextColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "focusedtextcolor")) focusedTextColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "hotbkcolor")) hotBkColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "pushedbkcolor")) pushedBkColor_ = ParseColor(value).value_or(0);
    else Label::SetAttribute(name, value);
}

void Button::DoEvent(Event& e) {
    switch (e.type) {
        case EventType::MouseEnter:
            if (enabled_) SetHot(true);
            break;
        case EventType::MouseLeave:
            // Leaving always clears hot, even when disabled, so a button disabled while hot does
            // not stay highlighted.
            SetHot(false);
            break;
        case EventType::ButtonDown:
            if (enabled_) SetPushed(true);
            break;
        case EventType::MouseMove:
            // While the button is held, it looks pushed only with the pointer over it.
            if (enabled_) SetHot(rect_.Contains(e.pt));
            break;
        case EventType::ButtonUp: {
            // A click needs the press to have started on this button and the release to land
            // inside it; pressing, dragging off and releasing elsewhere does nothing.
            bool click = pushed_ && enabled_ && rect_.Contains(e.pt);
            // Pushed is cleared before Activate, so a click handler sees the button already
            // released.
            SetPushed(false);
            if (click) Activate();
            break;
        }
        case EventType::KeyDown:
            // Return or Space activates, but not with Ctrl or Alt held, which leaves those
            // combinations to other handlers.
            if (enabled_ && (e.key == kKeyReturn || e.key == kKeySpace) &&
                (e.modifiers & (kModControl | kModAlt)) == 0) {
                e.handled = true;
                Activate();
            }
            break;
        default:
            // Every other event (timers and the like) goes to the label's handling unchanged.
            Label::DoEvent(e);
    }
}

// Subclasses override this; CheckBox ticks first and still sends "click".
void Button::Activate() { Notify("click"); }

void Button::Paint(Painter& p) {
    cairo_t* cr = p.Cairo();
    // Fading applies only when the skin gives no disabled picture and no disabled text colour,
    // since either one already marks the state.
    const bool fade = !enabled_ && disabledImage_.empty() && !disabledTextColor_;
    // The label is drawn into an offscreen group and then composited at kDisabledOpacity in one
    // go, so overlapping background, picture and text fade as one image instead of each showing
    // through the others.
    if (fade) cairo_push_group(cr);
    Label::Paint(p);
    if (fade) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, kDisabledOpacity);
    }
    if (focused_ && enabled_ && window_ && window_->FocusCuesVisible()) {
        // The mark sits one pixel inside the edge; the half-pixel offset puts the 1-pixel line on
        // pixel centres so it stays crisp, and save/restore keeps the dash pattern from leaking
        // into later drawing.
        const Rect r = rect_.Deflate(Rect{1, 1, 1, 1});
        const double dash[] = {1.0, 1.0};
        cairo_save(cr);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 0.9);
        cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void Button::PaintBkColor(Painter& p) {
    Color c = bkColor_;
    // The pushed colour needs both pushed and hot, so a held button whose pointer has moved away
    // falls back to the plain background, as its picture does.
    if (enabled_ && pushed_ && hot_ && pushedBkColor_) c = pushedBkColor_;
    else if (enabled_ && hot_ && !pushed_ && hotBkColor_) c = hotBkColor_;
    p.FillRect(rect_, c, borderRound_);
}

std::string Button::CurrentStateImage() const {
    // Any state picture left empty falls back to the normal picture; the order below means
    // disabled beats pushed, pushed beats hot, and hot beats focused.
    auto pick = [&](const std::string& image) { return image.empty() ? normalImage_ : image; };
    if (!enabled_) return pick(disabledImage_);
    // Held down with the pointer moved away, the button looks normal: releasing there does nothing.
    if (pushed_ && hot_) return pick(pushedImage_);
    if (hot_ && !pushed_) return pick(hotImage_);
    if (focused_) return pick(focusedImage_);
    return normalImage_;
}

void Button::PaintStatusImage(Painter& p) {
    std::string image = CurrentStateImage();
    // A state picture that is missing (say, a disabled image not in the skin) draws nothing.
    if (!image.empty()) p.DrawImage(rect_, image);
}

Color Button::CurrentTextColor() const {
    // Colours follow the same precedence as pictures, each falling back to textColor_ when its own
    // value is 0.
    if (!enabled_) return disabledTextColor_ ? disabledTextColor_ : textColor_;
    if (pushed_ && hot_ && pushedTextColor_) return pushedTextColor_;
    if (hot_ && !pushed_ && hotTextColor_) return hotTextColor_;
    if (focused_ && focusedTextColor_) return focusedTextColor_;
    return textColor_;
}

// ---------------------------------------------------------------------------------------

CheckBox::CheckBox() { textStyle_.h = HAlign::Left; }

void CheckBox::SetAttribute(const std::string& name, const std::string& value) {
    // Anything not specific to the tick goes to Button, so CheckBox accepts all of Button's
    // attributes as well.
    if (Is(name, "selected")) selected_ = ParseBool(value);
    else if (Is(name, "group")) group_ = value;
    else if (Is(name, "selectedimage")) selectedImage_ = value;
    else if (Is(name, "selectedhotimage")) selectedHotImage_ = value;
    else if (Is(name, "selectedpushedimage")) selectedPushedImage_ = value;
    else if (Is(name, "selectedtextcolor")) selectedTextColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "selectedbkcolor")) selectedBkColor_ = ParseColor(value).value_or(0);
    else Button::SetAttribute(name, value);
}

void CheckBox::PaintBkColor(Painter& p) {
    // While ticked, a set selected background colour replaces every hot and pushed background.
    if (selected_ && selectedBkColor_) p.FillRect(rect_, selectedBkColor_, borderRound_);
    else Button::PaintBkColor(p);
}

void CheckBox::Activate() {
    // An option of a group is ticked by a click, never unticked.
    if (!group_.empty()) Selected(true);
    else Selected(!selected_);
    // "click" is sent even when the tick did not change, such as clicking an option already
    // ticked.
    Notify("click");
}

void CheckBox::Selected(bool selected, bool notify) {
    // Returning on no change stops the group loop below from recursing: unticking a sibling that
    // is already unticked ends here.
    if (selected == selected_) return;
    selected_ = selected;
    Invalidate();
    // Every CheckBox under the window's root with the same group string is unticked, so a group
    // spans the whole window and not only one parent.
    if (selected && !group_.empty() && window_ && window_->GetRoot()) {
        window_->GetRoot()->ForEach([this, notify](Control& c) {
            auto* other = dynamic_cast<CheckBox*>(&c);
            if (other && other != this && other->group_ == group_) other->Selected(false, notify);
        });
    }
    // Siblings unticked above send their "selectchanged" with 0 before this one sends 1, and only
    // when notify is set, since notify is passed on to them.
    if (notify) Notify("selectchanged", selected ? 1 : 0);
}

Color CheckBox::CurrentTextColor() const {
    // A disabled control ignores the selected colour and uses Button's disabled handling instead.
    if (enabled_ && selected_ && selectedTextColor_) return selectedTextColor_;
    return Button::CurrentTextColor();
}

std::string CheckBox::CurrentStateImage() const {
    // Without a selected picture the tick has no picture of its own, and Button's state pictures
    // are used.
    if (!selected_ || selectedImage_.empty()) return Button::CurrentStateImage();
    if (enabled_ && pushed_ && hot_ && !selectedPushedImage_.empty()) return selectedPushedImage_;
    if (enabled_ && hot_ && !pushed_ && !selectedHotImage_.empty()) return selectedHotImage_;
    // There is no selected-and-disabled picture; a disabled ticked box shows selectedImage_
    // because the checks above need enabled_.
    return selectedImage_;
}

// ---------------------------------------------------------------------------------------

void Edit::SetAttribute(const std::string& name, const std::string& value) {
    // Unparsable text gives 255 and a negative number gives 0.
    if (Is(name, "maxchar")) maxChar_ = static_cast<size_t>(std::max(0, ParseInt(value).value_or(255)));
    else if (Is(name, "readonly")) readOnly_ = ParseBool(value);
    else if (Is(name, "password")) password_ = ParseBool(value);
    else if (Is(name, "text")) {
        Label::SetAttribute(name, value);
        // Setting text through attributes leaves the caret and anchor at its end with nothing
        // selected.
        caret_ = anchor_ = text_.size();
    } else Label::SetAttribute(name, value);
}

void Edit::SetText(const std::string& text) {
    std::string cut = platform::CutToChars(text, maxChar_);
    // Text equal to the current text after cutting changes nothing, keeping the caret, selection
    // and undo history.
    if (cut == text_) return;
    text_ = cut;
    caret_ = anchor_ = text_.size();
    preedit_.clear();
    scroll_ = 0;
    // A programmatic change starts a new undo history and sends no "textchanged", since Changed is
    // not called.
    undo_.clear();
    lastEdit_ = EditKind::Idle;
    published_.clear();
    Invalidate();
}

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the previous character; for
// "aé" (bytes 'a', 0xC3, 0xA9), PrevChar(s, 3) lands on 1.
size_t PrevChar(const std::string& s, size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Mirror of PrevChar: for "aé", NextChar(s, 1) skips 0xA9 and returns 3; at or past the end it
// returns s.size().
size_t NextChar(const std::string& s, size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

std::string Edit::ShownText() const {
    std::string base = text_;
    // A password shows one '*' per character, so its byte offsets differ from the text's;
    // TextToShown and ShownToText convert between the two.
    if (password_) base.assign(platform::CountChars(text_), '*');
    size_t at = TextToShown(caret_);
    // The input method composition is shown at the caret without being part of text_ until it is
    // committed as a Text event.
    if (!preedit_.empty()) base.insert(at, preedit_);
    return base;
}

size_t Edit::TextToShown(size_t offset) const {
    if (!password_) return offset;
    // In password mode a text byte offset becomes a character count, which is the star offset: for
    // "é" (2 bytes), offset 2 maps to 1.
    return platform::CountChars(std::string_view(text_).substr(0, offset));
}

size_t Edit::ShownToText(size_t shown) const {
    if (!password_) return std::min(shown, text_.size());
    size_t i = 0;
    // Each star stands for one character, so the text offset is found by stepping NextChar once
    // per star, stopping at the end of the text.
    for (size_t n = 0; n < shown && i < text_.size(); ++n) i = NextChar(text_, i);
    return i;
}

PangoLayout* Edit::MakeLayout(cairo_t* cr, const std::string& shown) const {
    FontSpec font = window_ ? window_->Attributes().fonts.Get(font_) : FontSpec{};
    if (window_ && window_->TextScale() != 1.0) {
        // The line scrolls sideways, so only its height limits the size; a fixed sample keeps
        // the size from changing as the user types.
        Rect box = rect_.Deflate(textPadding_);
        // A width of 1 << 20 pixels makes the width bound irrelevant to the fitted size.
        box.right = box.left + (1 << 20);
        font.size = FittedTextSize("Ag字", font, box, TextStyle{}, window_->TextScale());
    }
    PangoLayout* layout = CreateTextLayout(cr, font);
    pango_layout_set_text(layout, shown.c_str(), -1);
    return layout;
}

int Edit::CaretX(size_t textOffset) {
    std::string shown = ShownText();
    // The layout is built on the shown text including the composition, so caret positions come out
    // where the glyphs are actually drawn.
    PangoLayout* layout = MakeLayout(nullptr, shown);
    size_t at = TextToShown(textOffset);
    // For the caret itself, the input method's cursor inside the composition is added, capped at
    // the composition's length.
    if (!preedit_.empty() && textOffset == caret_) at += std::min<size_t>(preeditCursor_, preedit_.size());
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, static_cast<int>(std::min(at, shown.size())), &strong, nullptr);
    g_object_unref(layout);
    // Pango reports positions in Pango units; PANGO_PIXELS rounds them to pixels.
    return PANGO_PIXELS(strong.x);
}

size_t Edit::OffsetAtX(int x) {
    // The layout for hit testing leaves out the composition, so a click maps to an offset in the
    // committed text.
    std::string shown = password_ ? std::string(platform::CountChars(text_), '*') : text_;
    PangoLayout* layout = MakeLayout(nullptr, shown);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, x * PANGO_SCALE, 0, &index, &trailing);
    g_object_unref(layout);
    size_t at = static_cast<size_t>(index);
    // pango_layout_xy_to_index reports a hit on a glyph's trailing half as a nonzero trailing
    // count, which moves the offset past that character.
    for (int i = 0; i < trailing; ++i) at = NextChar(shown, at);
    return ShownToText(at);
}

void Edit::ScrollToCaret() {
    Rect box = rect_.Deflate(textPadding_);
    int x = CaretX(caret_);
    // Keeps the caret inside the box: with width 100, caret x 150 and scroll 0, 150 > 99 gives
    // scroll 51, drawing the caret at column 99; a caret left of the view scrolls back to it.
    if (x - scroll_ > box.Width() - 1) scroll_ = x - box.Width() + 1;
    if (x - scroll_ < 0) scroll_ = x;
    if (scroll_ < 0) scroll_ = 0;
}

void Edit::SetSel(size_t anchor, size_t caret) {
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
    // Keep both on character starts.
    while (anchor_ > 0 && anchor_ < text_.size() && (static_cast<unsigned char>(text_[anchor_]) & 0xC0) == 0x80)
        --anchor_;
    while (caret_ > 0 && caret_ < text_.size() && (static_cast<unsigned char>(text_[caret_]) & 0xC0) == 0x80) --caret_;
    // Callers may pass any offsets; they are clamped to the text and pulled back onto character
    // starts before scrolling.
    ScrollToCaret();
    Invalidate();
}

std::string Edit::GetSelectedText() const {
    size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    return text_.substr(a, b - a);
}

void Edit::ReplaceSelection(const std::string& input) { Replace(input, EditKind::Other); }

void Edit::Replace(const std::string& input, EditKind kind) {
    std::string text;
    for (char c : input) {
        if (c != '\r' && c != '\n' && c != '\t') text.push_back(c);  // one line only
    }
    size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    // keep counts characters outside the selection, which remain after the replacement; with
    // maxChar_ 10, an 8-character text and 3 selected, keep is 5 and room is 5.
    size_t keep = platform::CountChars(text_) - platform::CountChars(std::string_view(text_).substr(a, b - a));
    size_t room = maxChar_ > keep ? maxChar_ - keep : 0;
    text = platform::CutToChars(text, room);
    // Empty input with no selection would change nothing, so no undo step or "textchanged" is
    // produced.
    if (text.empty() && a == b) return;
    // Typing (or deleting) that goes on where the last run stopped joins that run, so that
    // one Ctrl+Z takes back a typed word rather than its last letter. Before a deletion the
    // caller has stretched the selection over the character; the caret is where it was.
    const bool continues = kind != EditKind::Other && kind == lastEdit_ && caret_ == lastEditEnd_ &&
                           (kind == EditKind::Deleting || anchor_ == caret_);
    // Only the first edit of a run saves a snapshot, and once kUndoDepth snapshots are kept the
    // oldest is dropped.
    if (!continues) {
        if (undo_.size() >= kUndoDepth) undo_.erase(undo_.begin());
        // A deletion saves the caret as both ends, so undo returns the caret to where the key was
        // pressed rather than leaving the stretched one-character selection.
        undo_.push_back(Snapshot{text_, kind == EditKind::Deleting ? caret_ : anchor_, caret_});
    }
    text_.replace(a, b - a, text);
    // The caret lands after the inserted text, and lastEditEnd_ lets the next edit check whether
    // it continues this run.
    caret_ = anchor_ = a + text.size();
    lastEdit_ = kind;
    lastEditEnd_ = caret_;
    Changed();
}

void Edit::Undo() {
    // A read-only edit does not undo, even if it kept snapshots from before it became read-only.
    if (undo_.empty() || readOnly_) return;
    Snapshot last = std::move(undo_.back());
    undo_.pop_back();
    text_ = std::move(last.text);
    anchor_ = std::min(last.anchor, text_.size());
    caret_ = std::min(last.caret, text_.size());
    // Idle ends the current run, so the next edit saves a new snapshot instead of merging into the
    // restored text.
    lastEdit_ = EditKind::Idle;
    Changed();
}

void Edit::MoveCaret(size_t to, bool extend) {
    caret_ = to;
    // Without extend the selection collapses onto the caret; with it the anchor stays where the
    // selection began.
    if (!extend) anchor_ = to;
    ScrollToCaret();
    Invalidate();
}

// Every user edit and undo ends here: scroll the caret into view, repaint, and tell listeners
// through "textchanged".
void Edit::Changed() {
    ScrollToCaret();
    Invalidate();
    Notify("textchanged");
}

Rect Edit::CaretRect() {
    Rect box = rect_.Deflate(textPadding_);
    // The caret's layout x is moved into window space by the text box's left edge minus the
    // horizontal scroll.
    int x = box.left + CaretX(caret_) - scroll_;
    return Rect{x, box.top, x + 1, box.bottom};
}

// The caret is drawn only while focused, enabled, in the blink's visible phase and in the active
// window.
bool Edit::IsCaretShown() const { return focused_ && enabled_ && caretOn_ && window_ && window_->IsActive(); }

void Edit::RestartBlink() {
    caretOn_ = true;
    Invalidate();
    if (!window_ || !window_->IsCreated()) return;
    lastInputMs_ = window_->NowMs();
    const CaretBlink blink = window_->GetHost().CaretBlinkSettings();
    if (focused_ && enabled_ && window_->IsActive() && blink.blink && blink.cycleMs >= 2) {
        // The timer fires every half cycle and each tick flips visibility, so one full on-off
        // cycle lasts cycleMs; cycleMs >= 2 keeps the half at least 1.
        window_->SetTimer(this, kCaretTimer, blink.cycleMs / 2);  // restarts a running blink
    } else {
        // With blinking off, or the field not focused and active, the timer stops and the caret
        // stays as caretOn_ was set above.
        window_->KillTimer(this, kCaretTimer);
    }
}

void Edit::StopBlink(bool shown) {
    caretOn_ = shown;
    if (window_) window_->KillTimer(this, kCaretTimer);
    Invalidate();
}

void Edit::OnBlinkTimer() {
    const CaretBlink blink = window_->GetHost().CaretBlinkSettings();
    // A caret left alone for long stops blinking, shown, as the desktop's own fields do.
    if (blink.timeoutMs != 0 && window_->NowMs() - lastInputMs_ >= blink.timeoutMs) {
        StopBlink(true);
        return;
    }
    // Each tick flips the caret between shown and hidden and repaints.
    caretOn_ = !caretOn_;
    Invalidate();
}

void Edit::PublishSelection() {
    // Password text is never offered as the primary selection.
    if (password_ || !window_) return;
    if (anchor_ == caret_) {
        published_.clear();  // so that selecting the same text again offers it again
        return;
    }
    std::string selected = GetSelectedText();
    // Only a changed selection is published, so repeated key or mouse events do not take the
    // primary selection again for the same text.
    if (selected == published_) return;
    published_ = selected;
    window_->SetPrimaryText(selected);
}

void Edit::PasteFrom(bool primary, std::optional<size_t> at) {
    if (readOnly_ || !window_) return;
    // The request answers later through the lambda, so it captures the control and window pointers
    // and checks the focus again when the text arrives.
    Control* self = this;
    SkinWindowBase* window = window_;
    auto paste = [self, window, at](const std::string& text) {
        // The edit may have lost the focus meanwhile; paste only where the user still is.
        if (text.empty() || window->GetFocus() != self) return;
        auto* edit = static_cast<Edit*>(self);
        // A middle click pastes at the clicked spot, and SetSel clamps that offset and moves it
        // onto a character start first.
        if (at) edit->SetSel(*at, *at);
        edit->Replace(text, EditKind::Other);
        edit->RestartBlink();
    };
    if (primary) window_->RequestPrimaryText(paste);
    else window_->RequestClipboardText(paste);
}

void Edit::RunCommand(int command) {
    // A password field counts as having no selection, so its text cannot be copied or cut.
    const bool hasSelection = anchor_ != caret_ && !password_;
    switch (command) {
        case kMenuCut:
        case kMenuCopy:
            if (!hasSelection || !window_) break;
            window_->SetClipboardText(GetSelectedText());
            // In a read-only field Cut only copies.
            if (command == kMenuCut && !readOnly_) Replace("", EditKind::Other);
            break;
        case kMenuPaste:
            PasteFrom(false, std::nullopt);
            break;
        case kMenuSelectAll:
            // Select all puts the anchor at 0 and extends the caret to the end, then offers the
            // text as the primary selection.
            anchor_ = 0;
            MoveCaret(text_.size(), true);
            PublishSelection();
            break;
        default:
            break;
    }
    // Any menu command or shortcut restarts the blink so the caret is visible right after.
    RestartBlink();
}

void Edit::OpenMenu(Point at) {
    if (!window_ || !enabled_) return;
    Control* self = this;
    SkinWindowBase* window = window_;
    auto show = [self, window, at](bool clipboardHasText) {
        // This may run after the clipboard request returns, when the edit may no longer have the
        // focus; then no menu is shown.
        if (window->GetFocus() != self) return;
        auto* edit = static_cast<Edit*>(self);
        const bool hasSelection = edit->anchor_ != edit->caret_ && !edit->password_;
        std::vector<MenuItem> items;
        // Cut and Paste are left out of a read-only field's menu; entries are greyed out when they
        // have nothing to act on.
        if (!edit->readOnly_) items.push_back({kMenuCut, "Cu_t", hasSelection});
        items.push_back({kMenuCopy, "_Copy", hasSelection});
        if (!edit->readOnly_) items.push_back({kMenuPaste, "_Paste", clipboardHasText});
        // An entry with id 0 and an empty label sits between the clipboard entries and Select All.
        items.push_back({0, "", true});
        items.push_back({kMenuSelectAll, "Select _All", !edit->text_.empty()});
        window->ShowMenu(self, at, items, [self](int id) { static_cast<Edit*>(self)->RunCommand(id); });
    };
    // Paste is greyed out over an empty clipboard, so a field that can paste asks first.
    if (readOnly_) show(false);
    else window_->RequestClipboardText([show](const std::string& text) { show(!text.empty()); });
}

void Edit::DoEvent(Event& e) {
    switch (e.type) {
        case EventType::ButtonDown:
            if (!enabled_) break;
            selecting_ = true;
            // The click's window x becomes a layout x by taking off the text box's left edge and
            // adding the scroll: box left 10, scroll 30 and click x 15 give layout x 35. Shift
            // extends the selection.
            MoveCaret(OffsetAtX(e.pt.x - rect_.Deflate(textPadding_).left + scroll_), (e.modifiers & kModShift) != 0);
            RestartBlink();
            break;
        case EventType::MouseMove:
            // Dragging extends the selection from where the button went down.
            if (selecting_) MoveCaret(OffsetAtX(e.pt.x - rect_.Deflate(textPadding_).left + scroll_), true);
            break;
        case EventType::ButtonUp:
            selecting_ = false;
            // The selection is published once the drag ends, not on every move.
            PublishSelection();
            break;
        case EventType::SetFocus:
        case EventType::KillFocus:
            // Gaining or losing focus drops any unfinished composition and any drag in progress.
            preedit_.clear();
            selecting_ = false;
            if (e.type == EventType::SetFocus) RestartBlink();
            else StopBlink(false);
            break;
        case EventType::ActiveChanged:
            if (window_ && window_->IsActive()) RestartBlink();
            else StopBlink(false);
            break;
        case EventType::Timer:
            if (e.timerId == kCaretTimer) OnBlinkTimer();
            else Label::DoEvent(e);
            break;
        case EventType::ContextMenu:
            // The menu acts on this edit, so it takes the focus (its selection stays).
            if (!enabled_) break;
            SetFocus();
            OpenMenu(e.pt);
            break;
        case EventType::MiddleClick:
            if (!enabled_) break;
            SetFocus();
            // The offset is computed from the click now; PasteFrom gives it to SetSel when the
            // primary text arrives.
            PasteFrom(true, OffsetAtX(e.pt.x - rect_.Deflate(textPadding_).left + scroll_));
            break;
        case EventType::Preedit:
            // The composition changes what is shown but not text_, so no undo step or
            // "textchanged" happens until text is committed.
            preedit_ = e.text;
            preeditCursor_ = e.cursor;
            ScrollToCaret();
            RestartBlink();
            break;
        case EventType::Text:
            if (!readOnly_ && enabled_) {
                // Typed text is the Typing kind, so consecutive keystrokes merge into one undo
                // step.
                Replace(e.text, EditKind::Typing);
                RestartBlink();
            }
            break;
        case EventType::KeyDown:
            if (!enabled_) break;
            HandleKey(e);
            // Only keys HandleKey used restart the blink and publish the selection.
            if (e.handled) {
                RestartBlink();
                PublishSelection();
            }
            break;
        default:
            Label::DoEvent(e);
    }
}

void Edit::HandleKey(Event& e) {
    const bool shift = (e.modifiers & kModShift) != 0, ctrl = (e.modifiers & kModControl) != 0;
    e.handled = true;
    if (e.key == kKeyLeft) {
        // With a selection and no Shift, Left and Right collapse it to its start or end instead of
        // moving one character.
        if (!shift && anchor_ != caret_) MoveCaret(std::min(anchor_, caret_), false);
        else MoveCaret(PrevChar(text_, caret_), shift);
    } else if (e.key == kKeyRight) {
        if (!shift && anchor_ != caret_) MoveCaret(std::max(anchor_, caret_), false);
        else MoveCaret(NextChar(text_, caret_), shift);
    } else if (e.key == kKeyHome) {
        MoveCaret(0, shift);
    } else if (e.key == kKeyEnd) {
        MoveCaret(text_.size(), shift);
    } else if ((e.key == kKeyBack || e.key == kKeyDelete) && !readOnly_) {
        // A single character joins a run of deletions; a selection is one step of its own.
        const EditKind kind = anchor_ == caret_ ? EditKind::Deleting : EditKind::Other;
        // A lone caret is stretched over the previous or next character; at the start Backspace,
        // or at the end Delete, leaves anchor and caret equal, so nothing is deleted.
        if (anchor_ == caret_) anchor_ = e.key == kKeyBack ? PrevChar(text_, caret_) : NextChar(text_, caret_);
        if (anchor_ != caret_) Replace("", kind);
    } else if (ctrl && e.key == 'A') {
        // In a read-only field Backspace and Delete skip the branch above and reach the final
        // else, staying unhandled.
        RunCommand(kMenuSelectAll);
    } else if (ctrl && e.key == 'C') {
        RunCommand(kMenuCopy);
    } else if (ctrl && e.key == 'X') {
        RunCommand(kMenuCut);
    } else if (ctrl && e.key == 'V') {
        RunCommand(kMenuPaste);
    } else if (ctrl && e.key == 'Z') {
        Undo();
    } else if (e.key == kKeyApps || (shift && e.key == kKeyF10)) {
        // The keyboard menu opens at the caret's bottom-left, as a right click would at the
        // pointer.
        Rect caret = CaretRect();
        OpenMenu(Point{caret.left, caret.bottom});
    } else if (e.key == kKeyReturn) {
        // Enter does not change the text; it only sends "return".
        Notify("return");
    } else {
        // Keys not recognised are marked unhandled.
        e.handled = false;
    }
}

void Edit::PaintText(Painter& p) {
    Rect box = rect_.Deflate(textPadding_);
    if (box.Empty()) return;
    cairo_t* cr = p.Cairo();
    std::string shown = ShownText();
    PangoLayout* layout = MakeLayout(cr, shown);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // The text is centred vertically in the box and shifted left by the scroll.
    int y = box.top + (box.Height() - h) / 2;
    int x = box.left - scroll_;
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.Width(), box.Height());
    // Clipping to the text box hides the parts of a scrolled line that lie outside it.
    cairo_clip(cr);
    // The selection background is drawn before the text and only while focused.
    if (focused_ && anchor_ != caret_) {
        int x1 = CaretX(std::min(anchor_, caret_)), x2 = CaretX(std::max(anchor_, caret_));
        cairo_rectangle(cr, x + x1, y, x2 - x1, h);
        SetSourceColor(cr, 0xFF3399FFu);
        cairo_fill(cr);
    }
    if (!preedit_.empty()) {
        PangoAttrList* attrs = pango_attr_list_new();
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // Pango attribute indexes are byte offsets in the shown text, where the composition starts
        // at the caret's shown offset and spans its byte length.
        underline->start_index = static_cast<unsigned>(TextToShown(caret_));
        underline->end_index = underline->start_index + static_cast<unsigned>(preedit_.size());
        pango_attr_list_insert(attrs, underline);
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    SetSourceColor(cr, CurrentTextColor());
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    if (p.RecordsTexts()) {
        const FontSpec& layoutFont = window_ ? window_->Attributes().fonts.Get(font_) : FontSpec{};
        p.NoteText(box, layout, {x, y}, layoutFont.size, false, true);
    }
    if (IsCaretShown()) {
        int cx = x + CaretX(caret_);
        // The caret is a 1-pixel bar as tall as the text layout, in the current text colour.
        cairo_rectangle(cr, cx, y, 1, h);
        SetSourceColor(cr, CurrentTextColor());
        cairo_fill(cr);
    }
    cairo_restore(cr);
    g_object_unref(layout);
}

// ---------------------------------------------------------------------------------------

void Progress::SetAttribute(const std::string& name, const std::string& value) {
    // Unparsable numbers fall back to the defaults 0, 100 and 0; nothing here checks that min is
    // below max.
    if (Is(name, "min")) min_ = ParseInt(value).value_or(0);
    else if (Is(name, "max")) max_ = ParseInt(value).value_or(100);
    else if (Is(name, "value")) value_ = ParseInt(value).value_or(0);
    else if (Is(name, "foreimage")) foreImage_ = value;
    else if (Is(name, "forecolor")) foreColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "hor")) horizontal_ = ParseBool(value);
    else Label::SetAttribute(name, value);
}

void Progress::SetValue(int value) {
    // An equal value causes no repaint.
    if (value == value_) return;
    value_ = value;
    Invalidate();
}

// Any pair is accepted; painting draws nothing while max is not above min.
void Progress::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    Invalidate();
}

void Progress::SetForeImage(const std::string& image) {
    foreImage_ = image;
    Invalidate();
}

void Progress::PaintStatusImage(Painter& p) {
    // An empty or inverted range draws no fill, which also avoids dividing by a zero span.
    if (max_ <= min_) return;
    long long span = max_ - min_;
    // Values outside the range are clamped, so the fill stays within the rectangle.
    long long v = std::clamp<long long>(value_ - min_, 0, span);
    Rect part = rect_;
    // The product is taken in long long before dividing: min 0, max 200, value 50 and width 300
    // give 300 * 50 / 200 = 75 pixels from the left; the vertical bar grows up from the bottom.
    if (horizontal_) part.right = rect_.left + static_cast<int>(rect_.Width() * v / span);
    else part.top = rect_.bottom - static_cast<int>(rect_.Height() * v / span);
    if (part.Empty()) return;
    // A fore colour of 0 means none; when both are set, the image is drawn over the colour.
    if (foreColor_) p.FillRect(part, foreColor_);
    if (!foreImage_.empty()) p.DrawImage(part, foreImage_);
}

}  // namespace toolkit
