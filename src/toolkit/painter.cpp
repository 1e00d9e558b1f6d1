/*
 * Draws controls with cairo and pango: fills, borders, pictures and text, plus the window's drop
 * shadow. A Painter wraps one cairo context together with the window's FontTable and ImageCache.
 * Each drawing call saves and restores the context state it changes, except PushClip, whose state
 * stays until the matching PopClip. Text goes through CreateTextLayout, which applies one set of
 * font options to layouts made for a surface and to those from a per-thread measuring context.
 * DrawText may enlarge the font through FittedTextSize and records each drawn text while
 * RecordTexts has a list set; PaintShadow paints either a picture or a blurred alpha mask around
 * the client rectangle.
 */
#include "toolkit/painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {

// Falls back in two steps: first the requested id, then the default id (0 unless SetDefault was
// called), then a default-constructed FontSpec (12-pixel "Sans").
const FontSpec& FontTable::Get(int id) const {
    auto it = fonts_.find(id);
    if (it != fonts_.end()) return it->second;
    it = fonts_.find(defaultId_);
    if (it != fonts_.end()) return it->second;
    return fallback_;
}

// With a shadow picture, the margins are the hole offsets clamped to zero or more; otherwise each
// side gets the grown and blurred extent, shifted by the offset.
Rect ShadowSettings::Margins() const {
    if (!enabled) return {};
    if (!image.empty()) {
        return {std::max(0, imageHole.left), std::max(0, imageHole.top), std::max(0, imageHole.right),
                std::max(0, imageHole.bottom)};
    }
    // A negative size counts as 0 here; e.g. size 5, sharpness 6 and offset (3,2) give s = 12 and
    // margins left 9, top 10, right 15, bottom 14.
    int s = std::max(0, size) + sharpness + 1;
    return {std::max(0, s - offset.x), std::max(0, s - offset.y), std::max(0, s + offset.x), std::max(0, s + offset.y)};
}

// Colours are packed as 0xAARRGGBB, with alpha in the top byte followed by red, green and blue;
// e.g. 0xFF000000 is opaque black.
void SetSourceColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

// Each corner is a quarter ellipse whose radii are half the round size, capped at half the
// rectangle's width and height, so opposite corners can at most meet.
void RoundedRectPath(cairo_t* cr, const Rect& r, Size round) {
    double rx = std::min(round.cx / 2.0, r.Width() / 2.0), ry = std::min(round.cy / 2.0, r.Height() / 2.0);
    // A round size of zero on either axis gives a plain rectangle.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        return;
    }
    cairo_new_sub_path(cr);
    // Corners run clockwise from the top right, each arc starting where the previous quarter ends,
    // so cairo joins them with the straight edges.
    const double corners[4][3] = {{r.right - rx, r.top + ry, -M_PI / 2},
                                  {r.right - rx, r.bottom - ry, 0},
                                  {r.left + rx, r.bottom - ry, M_PI / 2},
                                  {r.left + rx, r.top + ry, M_PI}};
    for (const auto& c : corners) {
        // The scale turns the unit circle into the corner ellipse; the path is kept in device
        // space, so restoring drops the scale before the next arc without reshaping the arc
        // already added.
        cairo_save(cr);
        cairo_translate(cr, c[0], c[1]);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, c[2], c[2] + M_PI / 2);
        cairo_restore(cr);
    }
    cairo_close_path(cr);
}

void Painter::FillRect(const Rect& r, Color color, Size round) {
    // Fully transparent colours and empty rectangles draw nothing.
    if ((color >> 24) == 0 || r.Empty()) return;
    cairo_save(cr_);
    RoundedRectPath(cr_, r, round);
    SetSourceColor(cr_, color);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::DrawBorder(const Rect& r, Color color, int width, Size round) {
    if (width <= 0 || (color >> 24) == 0 || r.Empty()) return;
    cairo_save(cr_);
    // The stroke lies inside the rectangle.
    double half = width / 2.0;
    cairo_save(cr_);
    // Shrinking the rectangle by the width and shifting it by half a width puts the stroke's
    // centre line half a width inside each edge, so the stroke covers exactly r: r 0..100 with
    // width 4 gives a path at 2..98 and a stroke over 0..100.
    cairo_translate(cr_, half, half);
    Rect inner{r.left, r.top, r.right - width, r.bottom - width};
    RoundedRectPath(cr_, inner, round);
    // The translation is undone before stroking, so the line width is applied in the unshifted
    // space while the path stays where it was added.
    cairo_restore(cr_);
    cairo_set_line_width(cr_, width);
    SetSourceColor(cr_, color);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

bool Painter::DrawImage(const Rect& controlRect, const ImageRef& ref) {
    if (ref.Empty()) return false;
    int factor = 1;
    // The cache picks the variant for the device scale and reports its pixel factor, which is
    // passed on to toolkit::DrawImage.
    auto image = images_.GetForScale(ref.file, ref.mask, deviceScale_, &factor);
    if (!image) return false;
    toolkit::DrawImage(cr_, *image, controlRect, ref, factor);
    return true;
}

void Painter::NoteText(const Rect& box, PangoLayout* layout, Point origin, int layoutSize, bool multiline,
                       bool scrolls) {
    if (!texts_) return;
    DrawnText t;
    t.box = box;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The current clip, rounded outward to whole pixels and cut to the box, gives the part of the
    // box that the containers' clips still leave visible.
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    t.visible = Rect{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                     static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))}
                    .Intersect(box);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Ink extents are relative to the layout, so origin moves them into painter coordinates; blank
    // text leaves ink empty.
    if (ink.width > 0 && ink.height > 0)
        t.ink = Rect::FromXYWH(origin.x + ink.x, origin.y + ink.y, ink.width, ink.height);
    t.text = pango_layout_get_text(layout);
    t.layoutSize = layoutSize;
    const PangoFontDescription* desc = pango_layout_get_font_description(layout);
    // The drawn size is read from the layout's font description in pango units divided by
    // PANGO_SCALE; without a description it falls back to layoutSize.
    t.size = desc ? pango_font_description_get_size(desc) / PANGO_SCALE : layoutSize;
    t.extent = {logical.width, logical.height};
    t.multiline = multiline;
    t.scrolls = scrolls;
    texts_->push_back(t);
}

double SurfaceDeviceScale(cairo_t* cr) {
    double x = 1.0, y = 1.0;
    cairo_surface_get_device_scale(cairo_get_target(cr), &x, &y);
    // The larger of the two axes' scales is used, so a surface scaled 2 by 1 counts as 2.
    return std::max(x, y);
}

bool Painter::DrawImage(const Rect& controlRect, const std::string& reference) {
    if (reference.empty()) return false;
    return DrawImage(controlRect, ImageRef::Parse(reference));
}

void Painter::PushClip(const Rect& r) {
    // Saves state before clipping; the clip lasts until the matching PopClip restores it, so
    // pushes and pops must nest.
    cairo_save(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr_);
}

void Painter::PopClip() { cairo_restore(cr_); }

std::string FontFamilyList(const std::string& family) {
    // An empty family starts the list with "Sans"; pango tries the listed families in order.
    std::string list = family.empty() ? std::string("Sans") : family;
    list += ",WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,Sans";
    return list;
}

namespace {

// Grey antialiasing, slight hinting, unhinted metrics and a fixed 96 dpi resolution are set on
// every context used for measuring and drawing, so text sizes do not depend on the target surface.
void ApplyFontOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96.0);
}

PangoContext* MeasureContext() {
    // One per thread: pango's font map is per thread as well.
    thread_local PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        ApplyFontOptions(c);
        return c;
    }();
    return context;
}

}  // namespace

PangoLayout* CreateTextLayout(cairo_t* cr, const FontSpec& font) {
    PangoLayout* layout;
    // A layout made for a context follows that surface's transform, and
    // pango_layout_context_changed makes it take up the replaced options; without a context the
    // per-thread measuring context is used. The caller owns the layout and must release it with
    // g_object_unref.
    if (cr) {
        layout = pango_cairo_create_layout(cr);
        ApplyFontOptions(pango_layout_get_context(layout));
        pango_layout_context_changed(layout);
    } else {
        layout = pango_layout_new(MeasureContext());
    }
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FontFamilyList(font.family).c_str());
    // An absolute size is in pixels, so the resolution set above does not change it; sizes below 1
    // become 1.
    pango_font_description_set_absolute_size(desc, std::max(1, font.size) * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (font.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        // A new attribute spans the whole text by default; the layout keeps its own reference to
        // the list, so the local one is released.
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    return layout;
}

namespace {
// "\r\n" is one line break.
std::string NormalizeBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // A lone "\r" also becomes "\n": "a\r\nb\rc" gives "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
// The text as one layout line shows it: line breaks become blanks unless it is multi-line.
std::string ShownText(const std::string& text, const TextStyle& style) {
    std::string shown = NormalizeBreaks(text);
    // Text that is not multi-line keeps each break as a single blank, so "a\r\nb" shows as "a b".
    if (!style.multiline) {
        for (char& c : shown) {
            if (c == '\n') c = ' ';
        }
    }
    return shown;
}
}  // namespace

Size MeasureText(const std::string& text, const FontSpec& font, int maxWidth) {
    PangoLayout* layout = CreateTextLayout(nullptr, font);
    pango_layout_set_text(layout, NormalizeBreaks(text).c_str(), -1);
    // A maxWidth of 0 or less measures the text unwrapped; otherwise lines wrap at words, or
    // between characters when a word is too long.
    if (maxWidth > 0) {
        pango_layout_set_width(layout, maxWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w, h};
}

int CountMissingGlyphs(const std::string& text, const FontSpec& font) {
    PangoLayout* layout = CreateTextLayout(nullptr, font);
    // Measures the raw text, line breaks included.
    pango_layout_set_text(layout, text.c_str(), -1);
    int missing = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return missing;
}

int FittedTextSize(const std::string& text, const FontSpec& font, const Rect& box, const TextStyle& style,
                   double textScale) {
    const int layoutSize = std::max(1, font.size);
    const int scaled = std::max(1, static_cast<int>(std::lround(layoutSize * textScale)));
    // A scale at or below 1 needs no measuring: layoutSize 12 at 0.9 gives lround(10.8) = 11.
    if (scaled <= layoutSize) return scaled;
    const std::string shown = ShownText(text, style);
    FontSpec trial = font;
    // Steps down one pixel at a time from the scaled size and stops at the first size that fits;
    // reaching layoutSize ends the loop without measuring it. E.g. 12 at 1.5 tries 18, 17 … 13
    // and, if none fits, returns 12.
    for (trial.size = scaled; trial.size > layoutSize; --trial.size) {
        // Multi-line text is measured wrapped at the box width (at least 1) and only has to fit in
        // height; single-line text is measured unwrapped and must fit both ways.
        const Size s = MeasureText(shown, trial, style.multiline ? std::max(1, box.Width()) : -1);
        if (s.cy <= box.Height() && (style.multiline || s.cx <= box.Width())) break;
    }
    return trial.size;
}

void Painter::DrawText(const Rect& r, const std::string& text, int fontId, Color color, const TextStyle& style) {
    if (text.empty() || r.Empty() || (color >> 24) == 0) return;
    // A copy, so the enlarged size does not change the window's font table.
    FontSpec font = fonts_.Get(fontId);
    const int layoutSize = font.size;
    if (textScale_ != 1.0) font.size = FittedTextSize(text, font, r, style, textScale_);
    PangoLayout* layout = CreateTextLayout(cr_, font);
    const std::string shown = ShownText(text, style);
    pango_layout_set_text(layout, shown.c_str(), -1);
    if (style.multiline) {
        pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, style.h == HAlign::Center  ? PANGO_ALIGN_CENTER
                                           : style.h == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
    } else if (style.endEllipsis) {
        pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Whole pixels: text placed at a half pixel would be drawn blurred.
    int left = r.left, top = r.top;
    // Pango aligns multi-line text within the width, so only single-line text is moved
    // horizontally; integer division keeps whole pixels, e.g. box width 100 and text width 37 give
    // left + 31.
    if (!style.multiline) {
        if (style.h == HAlign::Center) left = r.left + (r.Width() - w) / 2;
        else if (style.h == HAlign::Right) left = r.right - w;
    }
    if (style.v == VAlign::Center) top = r.top + (r.Height() - h) / 2;
    else if (style.v == VAlign::Bottom) top = r.bottom - h;
    const double x = left, y = top;
    // Recorded before the box clip is added, so the visible part reflects only the containers'
    // clips; the layout's own size is stored for comparison with the drawn size.
    NoteText(r, layout, {left, top}, layoutSize, style.multiline, false);
    cairo_save(cr_);
    // Clips to r, so text larger than its box is cut at the box's edges.
    cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr_);
    SetSourceColor(cr_, color);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
    g_object_unref(layout);
}

namespace {

// Blurs an A8 surface in place with three box passes per axis (close to a Gaussian).
void BoxBlur(cairo_surface_t* surface, int radius) {
    if (radius <= 0) return;
    // Cairo needs a flush before the pixels are touched directly and mark_dirty afterwards, so
    // that no pending drawing or cached data disagrees with the changed bytes.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> line(std::max(w, h));
    // One box pass over a row (step 1) or a column (step stride). The line is copied first so the
    // sliding sum reads unchanged values, and samples outside the line count as 0, which fades the
    // edges.
    auto pass = [&](unsigned char* start, int count, int step) {
        for (int i = 0; i < count; ++i) line[i] = start[i * step];
        int sum = 0, window = 2 * radius + 1;
        auto at = [&](int i) { return i < 0 || i >= count ? 0 : line[i]; };
        for (int i = -radius; i <= radius; ++i) sum += at(i);
        for (int i = 0; i < count; ++i) {
            // The sum always spans window = 2·radius + 1 samples, e.g. five for radius 2, and
            // slides by adding the sample entering and removing the one leaving.
            start[i * step] = static_cast<unsigned char>(sum / window);
            sum += at(i + radius + 1) - at(i - radius);
        }
    };
    // Three rounds, each blurring all rows and then all columns.
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace

void PaintShadow(cairo_t* cr, const Rect& client, const ShadowSettings& shadow, Size roundCorner, ImageCache& images) {
    if (!shadow.enabled) return;
    if (!shadow.image.empty()) {
        ImageRef ref = ImageRef::Parse(shadow.image);
        ref.corner = shadow.imageCorner;
        // The picture is stretched over the client rectangle grown by the hole offsets, using the
        // corner rectangle set on the parsed reference.
        Rect outer{client.left - shadow.imageHole.left, client.top - shadow.imageHole.top,
                   client.right + shadow.imageHole.right, client.bottom + shadow.imageHole.bottom};
        if (auto image = images.Get(ref.file, ref.mask)) DrawImage(cr, *image, outer, ref);
        return;
    }
    // A computed shadow with neither size nor sharpness draws nothing.
    if (shadow.size == 0 && shadow.sharpness == 0) return;
    // The shadow is the window's shape grown by the size, moved by the offset and blurred by
    // the sharpness; the window itself covers its middle.
    const int blur = shadow.sharpness / 3;  // three box passes reach about 3 × blur
    // The padding leaves room for the blur to spread beyond the shape; e.g. sharpness 9 gives blur
    // 3 and a pad of 11 pixels on each side.
    const int pad = 3 * blur + 2;
    Rect shape{client.left - shadow.size + shadow.offset.x, client.top - shadow.size + shadow.offset.y,
               client.right + shadow.size + shadow.offset.x, client.bottom + shadow.size + shadow.offset.y};
    // A negative size can shrink the shape to nothing, e.g. size -20 on a client 30 pixels wide.
    if (shape.Empty()) return;
    Rect area{shape.left - pad, shape.top - pad, shape.right + pad, shape.bottom + pad};
    // An A8 mask holds coverage only; the shape is filled opaque into it, in coordinates relative
    // to area's top-left.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, area.Width(), area.Height());
    cairo_t* mc = cairo_create(mask);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    RoundedRectPath(mc, shape.Offset(-area.left, -area.top), roundCorner);
    cairo_fill(mc);
    cairo_destroy(mc);
    BoxBlur(mask, blur);
    cairo_save(cr);
    // Never darken the window's own area: the window may be translucent at its corners.
    cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
    RoundedRectPath(cr, client, roundCorner);
    // The outer rectangle plus the window's rounded shape under the even-odd rule leave a clip
    // with a hole where the window is.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    Color c = shadow.color;
    // The colour's own alpha byte is not used; darkness alone sets the shadow's opacity.
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          std::clamp(shadow.darkness, 0, 255) / 255.0);
    // The mask is placed back at area's top-left, so its blurred coverage lines up with the shape
    // in window coordinates.
    cairo_mask_surface(cr, mask, area.left, area.top);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

}  // namespace toolkit
