/*
 * Turns layout image references into drawn pictures. Parse reads a reference's options, and
 * ImageCache decodes PNG bytes from the resource provider into cairo surfaces. The cache holds
 * them by normalized path, with a colour suffix for masked copies. GetForScale picks a
 * double-resolution variant above scale 1 and reports its factor, which the caller must pass to
 * DrawImage so source rectangles and corners, given in layout pixels, are read at the right size.
 * DrawImage draws the picture whole or as a nine-grid through DrawPart, which stretches or tiles
 * each part with the fade as alpha.
 */
#include "toolkit/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/debug_log.h"
#include "platform/text.h"

namespace toolkit {

ImageRef ImageRef::Parse(std::string_view text) {
    ImageRef ref;
    text = platform::Trim(text);
    // Without a quote the trimmed text is the file path as a whole, so "a.png" needs no "file="
    // prefix.
    if (text.find('\'') == std::string_view::npos) {
        ref.file = std::string(text);
        return ref;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        // A stray word without '=' or a key without an opening quote ends parsing; options read so
        // far are kept.
        size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key(platform::Trim(text.substr(i, eq - i)));
        size_t open = text.find('\'', eq);
        if (open == std::string_view::npos) break;
        size_t close = text.find('\'', open + 1);
        // An unterminated value runs to the end of the text; i then passes the size and the loop
        // ends.
        if (close == std::string_view::npos) close = text.size();
        std::string_view value = text.substr(open + 1, close - open - 1);
        i = close + 1;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Keys are case-insensitive and unknown keys are ignored; a repeated key overrides the
        // earlier one. Example: "FILE='a.png' fade='300'" gives file "a.png" and fade 255 after
        // clamping.
        if (key == "file" || key == "res") ref.file = std::string(value);
        else if (key == "source") ref.source = ParseRect(value);
        else if (key == "dest") ref.dest = ParseRect(value);
        else if (key == "corner") ref.corner = ParseRect(value).value_or(Rect{});
        else if (key == "mask") ref.mask = ParseColor(value);
        else if (key == "fade") ref.fade = std::clamp(ParseInt(value).value_or(255), 0, 255);
        else if (key == "hole") ref.hole = ParseBool(value);
        else if (key == "xtiled") ref.tileX = ParseBool(value);
        else if (key == "ytiled") ref.tileY = ParseBool(value);
        else if (key == "tiling") {
            std::string v(platform::Trim(value));
            for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Any other tiling value, such as "none", clears both axes.
            ref.tileX = v == "x" || v == "xy";
            ref.tileY = v == "y" || v == "xy";
        }
    }
    return ref;
}

// Image owns its surface and releases it here, which is why copying is deleted.
Image::~Image() { cairo_surface_destroy(surface_); }
int Image::Width() const { return cairo_image_surface_get_width(surface_); }
int Image::Height() const { return cairo_image_surface_get_height(surface_); }

namespace {

struct PngReader {
    const std::string* bytes;
    size_t offset;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // A read past the end fails the decode instead of copying partial data.
    if (reader->offset + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// A copy in which every pixel of the mask's colour is fully transparent.
cairo_surface_t* ApplyMask(cairo_surface_t* source, Color mask) {
    int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    // A new surface receives a copy (SOURCE operator replaces rather than blends), so the cached
    // plain picture stays untouched.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flush before touching pixels directly, and mark dirty after, so cairo sees the changes.
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    int stride = cairo_image_surface_get_stride(out);
    // Only RGB is compared; the mask's top byte is dropped.
    const uint32_t want = mask & 0x00FFFFFFu;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24;
            // Fully transparent pixels are skipped, which also keeps the division below from
            // dividing by zero.
            if (a == 0) continue;
            // Undo the premultiplication before comparing colours.
            uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a, b = (p & 0xFF) * 255 / a;
            // Example: a=128 with red 128 un-premultiplies to 255, so it matches mask FF0000 when
            // green and blue are 0.
            if (((r << 16) | (g << 8) | b) == want) row[x] = 0;
        }
    }
    cairo_surface_mark_dirty(out);
    return out;
}

}  // namespace

std::shared_ptr<Image> DecodePng(const std::string& bytes) {
    // Only the first four signature bytes are checked here; cairo rejects anything else it cannot
    // decode.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG", 4) != 0) return nullptr;
    PngReader reader{&bytes, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // cairo returns an error surface rather than null, and it still must be destroyed.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<Image>(surface);
}

std::shared_ptr<Image> ImageCache::Get(const std::string& path, std::optional<Color> mask) {
    std::string key = NormalizeResourcePath(path);
    if (mask) {
        char suffix[16];
        // Example: mask 0xFF0000 appends "|FF0000", so masked and plain copies of one path are
        // cached apart.
        std::snprintf(suffix, sizeof suffix, "|%06X", *mask & 0xFFFFFFu);
        key += suffix;
    }
    auto it = images_.find(key);
    if (it != images_.end()) return it->second;
    std::shared_ptr<Image> image;
    if (mask) {
        // The masked copy is built from the plain one through the cache; a missing plain picture
        // caches nullptr under the masked key too.
        if (auto plain = Get(path)) image = std::make_shared<Image>(ApplyMask(plain->Surface(), *mask));
    } else {
        std::optional<std::string> bytes = resources_ ? resources_->Read(path) : std::nullopt;
        if (bytes) image = DecodePng(*bytes);
        if (!image) MV_LOG("image not available: %s\r\n", path.c_str());
    }
    // Failures are stored as nullptr, so a missing path is not read again and is logged only once.
    images_[key] = image;
    return image;
}

std::string DoubleResolutionName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "res/a.b/bg" gives "res/a.b/bg@2x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "@2x";
    return path.substr(0, dot) + "@2x" + path.substr(dot);
}

std::shared_ptr<Image> ImageCache::GetForScale(const std::string& path, std::optional<Color> mask, double deviceScale,
                                               int* factor) {
    *factor = 1;
    if (deviceScale > 1.0) {
        const std::string variant = DoubleResolutionName(path);
        std::string key = NormalizeResourcePath(variant);
        auto it = variants_.find(key);
        if (it == variants_.end()) {
            // A skin without the variant is no fault: the picture itself is drawn enlarged.
            std::optional<std::string> bytes = resources_ ? resources_->Read(variant) : std::nullopt;
            std::shared_ptr<Image> image = bytes ? DecodePng(*bytes) : nullptr;
            // The lookup is remembered either way; a decoded variant goes into images_ under its
            // normalized name, so the Get below finds it without reading again.
            it = variants_.emplace(key, image ? variant : std::string()).first;
            if (image) images_[key] = image;
        }
        if (!it->second.empty()) {
            // A variant that yields no image falls back to the plain picture at factor 1.
            if (auto image = Get(it->second, mask)) {
                *factor = 2;
                return image;
            }
        }
    }
    return Get(path, mask);
}

namespace {

// Copies one part of the source picture onto a destination rectangle, stretched or tiled.
void DrawPart(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, double dx, double dy,
              double dw, double dh, bool tileX, bool tileY, double alpha, int factor) {
    // Empty parts, such as zero-width nine-grid edges, draw nothing.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    if (tileX || tileY) {
        cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_identity(&m);
        // The pattern maps a device point p to (p - d) scaled. A tiled axis scales by factor so
        // each tile keeps its layout size; example: a 20-pixel part at factor 2 repeats every 10
        // layout pixels. An untiled axis stretches sw onto dw.
        cairo_matrix_scale(&m, tileX ? factor : sw / dw, tileY ? factor : sh / dh);
        cairo_matrix_translate(&m, -dx, -dy);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(part);
    } else {
        // A sub-surface, so that scaling never blends in pixels from outside the part.
        cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
        cairo_translate(cr, dx, dy);
        cairo_scale(cr, dw / sw, dh / sh);
        cairo_set_source_surface(cr, part, 0, 0);
        // PAD repeats edge pixels at the part's border instead of fading to transparent.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // One picture pixel to one surface pixel is copied as it is; anything else is
        // interpolated, so that a picture enlarged for a high-density screen is smooth rather
        // than blocky.
        double deviceX = 1.0, deviceY = 1.0;
        cairo_surface_get_device_scale(cairo_get_target(cr), &deviceX, &deviceY);
        // Example: dw 10 layout pixels on device scale 2 with sw 20 maps one picture pixel to one
        // device pixel, so nearest filtering copies exactly.
        if (dw * deviceX == sw && dh * deviceY == sh && deviceX == std::floor(deviceX))
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(cr, alpha);
        cairo_surface_destroy(part);
    }
    cairo_restore(cr);
}

}  // namespace

void DrawImage(cairo_t* cr, const Image& image, const Rect& controlRect, const ImageRef& ref, int factor) {
    // Layout pixels throughout; only the reads from the picture are multiplied by the factor.
    const Rect whole{0, 0, image.Width() / factor, image.Height() / factor};
    // The source defaults to the whole picture and is clipped to it.
    Rect src = ref.source.value_or(whole);
    src = src.Intersect(whole);
    Rect dst = controlRect;
    if (ref.dest) {
        // dest is relative to the control; only its right and bottom edges are clipped to the
        // control.
        dst = ref.dest->Offset(controlRect.left, controlRect.top);
        dst.right = std::min(dst.right, controlRect.right);
        dst.bottom = std::min(dst.bottom, controlRect.bottom);
    }
    if (src.Empty() || dst.Empty()) return;
    const double alpha = ref.fade / 255.0;
    cairo_surface_t* s = image.Surface();
    const Rect& c = ref.corner;
    // All-zero corners mean no nine-grid: one part stretched or tiled.
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        DrawPart(cr, s, src.left * factor, src.top * factor, src.Width() * factor, src.Height() * factor, dst.left,
                 dst.top, dst.Width(), dst.Height(), ref.tileX, ref.tileY, alpha, factor);
        return;
    }
    // Nine-grid: the margins keep their size, the edges stretch along one axis and the middle
    // along both. The corners are clamped so that they never overlap on a small destination.
    int cl = std::min(c.left, dst.Width()), cr_ = std::min(c.right, dst.Width() - cl);
    int ct = std::min(c.top, dst.Height()), cb = std::min(c.bottom, dst.Height() - ct);
    // Four coordinates per axis bound the three bands of the grid.
    const int sxs[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
    const int sys[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
    const int dxs[4] = {dst.left, dst.left + cl, dst.right - cr_, dst.right};
    const int dys[4] = {dst.top, dst.top + ct, dst.bottom - cb, dst.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (ref.hole && row == 1 && col == 1) continue;
            // Tiling applies only to the middle column or row; corners always keep their size.
            DrawPart(cr, s, sxs[col] * factor, sys[row] * factor, (sxs[col + 1] - sxs[col]) * factor,
                     (sys[row + 1] - sys[row]) * factor, dxs[col], dys[row], dxs[col + 1] - dxs[col],
                     dys[row + 1] - dys[row], ref.tileX && col == 1, ref.tileY && row == 1, alpha, factor);
        }
    }
}

}  // namespace toolkit
