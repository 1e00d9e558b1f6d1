/*
 * Holds the control tree of a skinned window. Control parses its layout attributes, paints in a
 * fixed order, and reports its own changes to its window: Invalidate asks for a repaint and
 * NeedUpdate asks for a new layout. Container owns its children; it paints them within its own
 * clip, hit-tests them from last to first, and attaches a newly added subtree to its window. The
 * vertical and horizontal layouts stack their children along one axis with sizes from ShareSpace.
 * TabLayout shows a single child through IsChildShown, which painting, hit testing and
 * IsVisibleOnScreen all consult.
 */
#include "toolkit/control.h"

#include <algorithm>

#include "platform/text.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {

// Attribute names and keyword values compare without regard to case, so "Center" and "CENTER" are
// the same.
bool Is(const std::string& a, const char* b) { return platform::EqualsIgnoreCase(a, b); }

HAlign ParseHAlign(const std::string& v, HAlign fallback) {
    if (Is(v, "left")) return HAlign::Left;
    // An unknown value keeps the fallback, which is the current alignment.
    if (Is(v, "center") || Is(v, "centre")) return HAlign::Center;
    if (Is(v, "right")) return HAlign::Right;
    return fallback;
}

VAlign ParseVAlign(const std::string& v, VAlign fallback) {
    if (Is(v, "top")) return VAlign::Top;
    if (Is(v, "center") || Is(v, "vcenter") || Is(v, "centre")) return VAlign::Center;
    if (Is(v, "bottom")) return VAlign::Bottom;
    return fallback;
}

}  // namespace

Control::Control() = default;

Control::~Control() {
    if (window_) window_->ControlDestroyed(this);
}

void Control::SetAttribute(const std::string& name, const std::string& value) {
    // A name that matches nothing here is ignored; subclasses handle their own names before
    // passing the rest on.
    if (Is(name, "name")) name_ = value;
    else if (Is(name, "text")) text_ = value;
    else if (Is(name, "userdata")) userData_ = value;
    else if (Is(name, "tooltip")) toolTip_ = value;
    else if (Is(name, "width")) fixedWidth_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "height")) fixedHeight_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "size")) {
        // A size that does not parse leaves both fixed sizes as they were.
        if (auto s = ParseSize(value)) {
            fixedWidth_ = std::max(0, s->cx);
            fixedHeight_ = std::max(0, s->cy);
        }
    } else if (Is(name, "minwidth")) minWidth_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "maxwidth")) maxWidth_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "minheight")) minHeight_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "maxheight")) maxHeight_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "float")) float_ = ParseBool(value);
    else if (Is(name, "pos")) {
        // Attribute order matters. A width given before "pos" is kept, while one given after it
        // overwrites: "pos" 10,10,60,30 on a control with no fixed size gives a fixed size of
        // 50x20.
        if (auto r = ParseRect(value)) {
            floatPos_ = *r;
            if (fixedWidth_ == 0) fixedWidth_ = std::max(0, r->Width());
            if (fixedHeight_ == 0) fixedHeight_ = std::max(0, r->Height());
        }
    } else if (Is(name, "padding")) padding_ = ParseRect(value).value_or(Rect{});
    else if (Is(name, "bkcolor")) bkColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "bordercolor")) borderColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "bordersize")) borderSize_ = std::max(0, ParseInt(value).value_or(0));
    else if (Is(name, "borderround")) borderRound_ = ParseSize(value).value_or(Size{});
    else if (Is(name, "bkimage")) bkImage_ = value;
    else if (Is(name, "textcolor")) textColor_ = ParseColor(value).value_or(textColor_);
    else if (Is(name, "disabledtextcolor")) disabledTextColor_ = ParseColor(value).value_or(0);
    else if (Is(name, "font")) font_ = ParseInt(value).value_or(-1);
    else if (Is(name, "align")) textStyle_.h = ParseHAlign(value, textStyle_.h);
    else if (Is(name, "valign")) textStyle_.v = ParseVAlign(value, textStyle_.v);
    else if (Is(name, "multiline")) textStyle_.multiline = ParseBool(value);
    else if (Is(name, "endellipsis")) textStyle_.endEllipsis = ParseBool(value);
    else if (Is(name, "textpadding")) textPadding_ = ParseRect(value).value_or(Rect{});
    else if (Is(name, "visible")) visible_ = ParseBool(value);
    else if (Is(name, "enabled")) enabled_ = ParseBool(value);
}

// Other events are ignored here; subclasses handle input and focus.
void Control::DoEvent(Event& e) {
    if (e.type == EventType::Timer) Notify("timer", e.timerId);
}

// Each step paints over the previous one, so the border ends up on top of the text and the images.
void Control::Paint(Painter& p) {
    PaintBkColor(p);
    PaintBkImage(p);
    PaintStatusImage(p);
    PaintText(p);
    PaintBorder(p);
}

void Control::PaintBkColor(Painter& p) { p.FillRect(rect_, bkColor_, borderRound_); }

void Control::PaintBkImage(Painter& p) {
    if (!bkImage_.empty()) p.DrawImage(rect_, bkImage_);
}

void Control::PaintBorder(Painter& p) { p.DrawBorder(rect_, borderColor_, borderSize_, borderRound_); }

void Control::SetPos(const Rect& r) {
    // An unchanged rectangle returns early, so nothing is reported to the window.
    if (r == rect_) return;
    rect_ = r;
    if (window_) window_->ControlChanged();
}

Control* Control::FindControlAt(Point pt) {
    if (!visible_ || !rect_.Contains(pt)) return nullptr;
    return AcceptsMouse() ? this : nullptr;
}

void Control::ForEach(const std::function<void(Control&)>& fn) { fn(*this); }

void Control::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Invalidate();
}

void Control::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // A hidden control cannot stay hot or pushed; otherwise it would reappear still highlighted.
    if (!visible) {
        hot_ = pushed_ = false;
    }
    // Relayout rather than a plain repaint, because the stacking layouts skip invisible children.
    NeedUpdate();
}

bool Control::IsVisibleOnScreen() const {
    if (!visible_) return false;
    const Control* child = this;
    // Walks up through every ancestor, checking both the ancestor's own visibility and whether it
    // shows the child it was reached from, such as a tab layout's unselected page.
    for (Container* parent = parent_; parent; child = parent, parent = parent->GetParent()) {
        if (!parent->IsVisible() || !parent->IsChildShown(child)) return false;
    }
    return true;
}

void Control::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        hot_ = pushed_ = false;
        // A disabled control gives up the focus so that keys no longer reach it.
        if (window_ && window_->GetFocus() == this) window_->SetFocus(nullptr);
    }
    Invalidate();
}

void Control::SetFocus() {
    if (window_) window_->SetFocus(this);
}

void Control::SetFixedWidth(int width) {
    // Negative widths become 0, so a fixed width is never negative.
    width = std::max(0, width);
    if (width == fixedWidth_) return;
    fixedWidth_ = width;
    NeedUpdate();
}

void Control::SetFixedHeight(int height) {
    height = std::max(0, height);
    if (height == fixedHeight_) return;
    fixedHeight_ = height;
    NeedUpdate();
}

void Control::SetPadding(const Rect& padding) {
    // No equality check here, so every call asks for a relayout.
    padding_ = padding;
    NeedUpdate();
}

void Control::SetBkColor(Color c) {
    bkColor_ = c;
    Invalidate();
}

void Control::SetBkImage(const std::string& image) {
    if (image == bkImage_) return;
    bkImage_ = image;
    Invalidate();
}

void Control::SetTextColor(Color c) {
    textColor_ = c;
    Invalidate();
}

void Control::SetFont(int id) {
    font_ = id;
    Invalidate();
}

void Control::SetTextStyle(const TextStyle& style) {
    textStyle_ = style;
    Invalidate();
}

void Control::SetTextPadding(const Rect& padding) {
    textPadding_ = padding;
    Invalidate();
}

bool Control::DrawImage(Painter& p, const std::string& reference) { return p.DrawImage(rect_, reference); }

void Control::Invalidate() {
    // A control not yet attached to a window records its state change without asking for a
    // repaint.
    if (!window_) return;
    window_->Invalidate(rect_);
    window_->ControlChanged();
}

void Control::NeedUpdate() {
    if (window_) window_->NeedUpdate();
}

void Control::AttachTo(SkinWindowBase* window, Container* parent) {
    window_ = window;
    parent_ = parent;
}

void Control::SetHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    Invalidate();
}

void Control::SetPushed(bool pushed) {
    if (pushed == pushed_) return;
    pushed_ = pushed;
    Invalidate();
}

void Control::SetFocusedState(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    Invalidate();
}

void Control::Notify(const std::string& type, uintptr_t wParam, intptr_t lParam) {
    if (window_) window_->SendNotify(this, type, wParam, lParam);
}

Color Control::CurrentTextColor() const {
    // A disabled text colour of 0 means none was set, so the normal colour is used.
    if (!enabled_ && disabledTextColor_ != 0) return disabledTextColor_;
    return textColor_;
}

// ---------------------------------------------------------------------------------------

void Container::SetAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "inset")) inset_ = ParseRect(value).value_or(Rect{});
    else if (Is(name, "childpadding")) childPadding_ = std::max(0, ParseInt(value).value_or(0));
    else Control::SetAttribute(name, value);
}

void Container::Paint(Painter& p) {
    Control::Paint(p);
    // Children are clipped to this container, so a child's overflow does not spill outside it.
    p.PushClip(rect_);
    double x1, y1, x2, y2;
    cairo_clip_extents(p.Cairo(), &x1, &y1, &x2, &y2);
    // The clip extents are doubles; the right and bottom edges are rounded up so that partly
    // covered pixels still count when testing children.
    Rect clip{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 + 0.999), static_cast<int>(y2 + 0.999)};
    for (auto& child : children_) {
        if (!child->IsVisible() || !IsChildShown(child.get())) continue;
        // Children entirely outside the clip are skipped without being painted.
        if (!child->GetPos().Intersects(clip)) continue;
        child->Paint(p);
    }
    p.PopClip();
}

void Container::SetPos(const Rect& r) {
    Control::SetPos(r);
    Rect inner = ClientRect();
    for (auto& child : children_) {
        if (child->IsFloat()) continue;
        const Rect& m = child->GetPadding();
        // Every non-floating child gets the whole client area shrunk by its own padding, so such
        // children overlap one another.
        child->SetPos(inner.Deflate(m));
    }
    // Floating children are placed after the others.
    PlaceFloats();
}

void Container::PlaceFloats() {
    for (auto& child : children_) {
        if (!child->IsFloat()) continue;
        const Rect& fp = child->GetFloatPos();
        // A fixed size wins over the size of "pos". The position is relative to the container's
        // outer rectangle, not its client area: a container at left 100 with a float at 10 puts
        // the float at 110.
        const int w = child->GetFixedWidth() ? child->GetFixedWidth() : fp.Width();
        const int h = child->GetFixedHeight() ? child->GetFixedHeight() : fp.Height();
        child->SetPos(Rect::FromXYWH(int64_t{rect_.left} + fp.left, int64_t{rect_.top} + fp.top, w, h));
    }
}

Control* Container::FindControlAt(Point pt) {
    // A point outside this container cannot hit any child, even one that overflows.
    if (!visible_ || !rect_.Contains(pt)) return nullptr;
    // Later children are drawn on top, so they are asked first.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (!(*it)->IsVisible() || !IsChildShown(it->get())) continue;
        if (Control* hit = (*it)->FindControlAt(pt)) return hit;
    }
    // When no child takes the point, the container itself answers, but only if it accepts the
    // mouse.
    return AcceptsMouse() ? this : nullptr;
}

void Container::ForEach(const std::function<void(Control&)>& fn) {
    fn(*this);
    for (auto& child : children_) child->ForEach(fn);
}

Control* Container::Add(std::unique_ptr<Control> child) {
    Control* raw = child.get();
    raw->AttachTo(window_, this);
    // A subtree built before it joined a window learns its window now.
    raw->ForEach([this, raw](Control& c) {
        if (&c != raw) c.AttachTo(window_, c.GetParent());
    });
    children_.push_back(std::move(child));
    // A new child changes the layout.
    NeedUpdate();
    // Controls of the layout are initialised when the window is made; one that joins later
    // (an autostarting animation, say) is initialised now.
    if (window_ && window_->ControlsInitialised()) raw->ForEach([](Control& c) { c.Init(); });
    return raw;
}

// A linear search; -1 when the control is not a direct child.
int Container::GetItemIndex(const Control* child) const {
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() == child) return static_cast<int>(i);
    }
    return -1;
}

bool Container::IsChildShown(const Control* child) const {
    (void)child;
    return true;
}

// ---------------------------------------------------------------------------------------

namespace {

// Sizes along the stacking axis: fixed sizes as given, the rest shared equally by the
// flexible children (clamped by their limits; the last flexible child takes what integer
// division leaves).
std::vector<int> ShareSpace(const std::vector<Control*>& items, int64_t available, bool horizontal) {
    // Totals are 64-bit: thousands of children with the largest sizes a layout may give
    // would overflow an int.
    const size_t n = items.size();
    // Sizes are along the stacking axis only. Fixed sizes and every child's padding both count
    // toward fixedTotal.
    std::vector<int64_t> sizes(n, 0);
    std::vector<bool> flexible(n, false);
    int64_t fixedTotal = 0;
    for (size_t i = 0; i < n; ++i) {
        Control* c = items[i];
        const Rect& m = c->GetPadding();
        fixedTotal += horizontal ? int64_t{m.left} + m.right : int64_t{m.top} + m.bottom;
        const int fixed = horizontal ? c->GetFixedWidth() : c->GetFixedHeight();
        if (fixed > 0) {
            sizes[i] = fixed;
            fixedTotal += fixed;
        } else {
            flexible[i] = true;
        }
    }
    // Flexible children whose limits bind take their limit and leave the sharing.
    for (bool changed = true; changed;) {
        changed = false;
        int64_t count = 0;
        for (size_t i = 0; i < n; ++i) count += flexible[i] ? 1 : 0;
        if (count == 0) break;
        // Space already overcommitted gives a share of 0, not a negative one.
        const int64_t share = std::max<int64_t>(0, available - fixedTotal) / count;
        for (size_t i = 0; i < n && !changed; ++i) {
            if (!flexible[i]) continue;
            const int lo = horizontal ? items[i]->GetMinWidth() : items[i]->GetMinHeight();
            const int hi = horizontal ? items[i]->GetMaxWidth() : items[i]->GetMaxHeight();
            int64_t size = share;
            if (lo > 0 && size < lo) size = lo;
            if (hi > 0 && size > hi) size = hi;
            if (size != share) {
                sizes[i] = size;
                fixedTotal += size;
                flexible[i] = false;
                changed = true;
            }
        }
    }
    int64_t count = 0;
    int last = -1;
    for (size_t i = 0; i < n; ++i) {
        if (flexible[i]) {
            ++count;
            last = static_cast<int>(i);
        }
    }
    if (count > 0) {
        const int64_t remaining = std::max<int64_t>(0, available - fixedTotal);
        const int64_t share = remaining / count;
        for (size_t i = 0; i < n; ++i) {
            if (flexible[i]) sizes[i] = share;
        }
        // Integer division leaves a remainder that goes to the last flexible child: 100 shared by
        // three children gives 33, 33 and 34.
        sizes[static_cast<size_t>(last)] += remaining - share * count;
    }
    std::vector<int> out(n);
    // 64-bit totals are clamped back into the coordinate range before becoming ints.
    for (size_t i = 0; i < n; ++i) out[i] = ClampCoordinate(sizes[i]);
    return out;
}

void StackChildren(Container& box, const Rect& inner, bool horizontal) {
    std::vector<Control*> items;
    for (size_t i = 0; i < box.GetCount(); ++i) {
        Control* c = box.GetItemAt(i);
        // Hidden and floating children take no space and get no gap.
        if (c->IsVisible() && !c->IsFloat()) items.push_back(c);
    }
    if (items.empty()) return;
    const int64_t gap = box.GetChildPadding();
    // n children have n-1 gaps; available may turn negative, and ShareSpace treats that as no
    // space.
    const int64_t gaps = gap * static_cast<int64_t>(items.size() - 1);
    const int64_t available = int64_t{horizontal ? inner.Width() : inner.Height()} - gaps;
    std::vector<int> sizes = ShareSpace(items, available, horizontal);
    int64_t cursor = horizontal ? inner.left : inner.top;
    for (size_t i = 0; i < items.size(); ++i) {
        Control* c = items[i];
        const Rect& m = c->GetPadding();
        Rect r;
        if (horizontal) {
            cursor += m.left;
            // Across the axis, a child fills the inner height less its padding unless it has a
            // fixed height.
            const int64_t h =
                c->GetFixedHeight() > 0 ? c->GetFixedHeight() : int64_t{inner.Height()} - m.top - m.bottom;
            r = Rect::FromXYWH(cursor, int64_t{inner.top} + m.top, sizes[i], std::max<int64_t>(0, h));
            cursor += int64_t{sizes[i]} + m.right + gap;
        } else {
            cursor += m.top;
            const int64_t w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : int64_t{inner.Width()} - m.left - m.right;
            r = Rect::FromXYWH(int64_t{inner.left} + m.left, cursor, std::max<int64_t>(0, w), sizes[i]);
            cursor += int64_t{sizes[i]} + m.bottom + gap;
        }
        // Kept within the coordinate range, so that thousands of children cannot carry it past.
        cursor = ClampCoordinate(cursor);
        c->SetPos(r);
    }
}

}  // namespace

void VerticalLayout::SetPos(const Rect& r) {
    // Not the container's own placement, which gives every child the whole client area.
    Control::SetPos(r);  // NOLINT(bugprone-parent-virtual-call)
    // Children are stacked inside the area left after the inset; floating children are then placed
    // over them.
    StackChildren(*this, ClientRect(), false);
    PlaceFloats();
}

void HorizontalLayout::SetPos(const Rect& r) {
    Control::SetPos(r);  // NOLINT(bugprone-parent-virtual-call): stacked, not filled
    StackChildren(*this, ClientRect(), true);
    PlaceFloats();
}

// ---------------------------------------------------------------------------------------

void TabLayout::SetAttribute(const std::string& name, const std::string& value) {
    // Negative values become 0.
    if (Is(name, "selectedid")) selected_ = std::max(0, ParseInt(value).value_or(0));
    else Container::SetAttribute(name, value);
}

// A control that is not a child gets index -1 and is therefore never shown.
bool TabLayout::IsChildShown(const Control* child) const { return GetItemIndex(child) == selected_; }

bool TabLayout::SelectItem(int index, bool notify) {
    if (index < 0 || index >= static_cast<int>(children_.size())) return false;
    // Selecting the current page succeeds without sending a notification.
    if (index == selected_) return true;
    int old = selected_;
    selected_ = index;
    // The focus must not stay on a page that is no longer shown.
    if (window_ && window_->GetFocus() && !window_->GetFocus()->IsVisibleOnScreen()) window_->SetFocus(nullptr);
    // Relayout, because a different page is now shown.
    NeedUpdate();
    // wParam is the new page and lParam the old one.
    if (notify) Notify("tabselect", static_cast<uintptr_t>(index), old);
    return true;
}

}  // namespace toolkit
