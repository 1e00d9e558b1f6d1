#pragma once
#include <cairo.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/resources.h"
#include "toolkit/types.h"

namespace toolkit {

// An image reference of a layout: a plain path, or options such as
// "file='a.png' dest='0,3,15,17' corner='2,2,2,2' mask='#FF0000' fade='255' hole='false' tiling='x'".
struct ImageRef {
    std::string file;
    std::optional<Rect> source;  // part of the picture to use
    std::optional<Rect> dest;    // inside the control, relative to its top-left corner
    Rect corner;                 // nine-grid margins of the source
    std::optional<Color> mask;   // pixels of this RGB become transparent
    int fade = 255;
    bool hole = false;
    bool tileX = false;
    bool tileY = false;

    static ImageRef Parse(std::string_view text);
    bool Empty() const { return file.empty(); }
};

// A decoded picture (cairo image surface, ARGB32).
class Image {
public:
    explicit Image(cairo_surface_t* surface) : surface_(surface) {}
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    cairo_surface_t* Surface() const { return surface_; }
    int Width() const;
    int Height() const;

private:
    cairo_surface_t* surface_;
};

// Decodes PNG bytes; nullptr when they are not a PNG.
std::shared_ptr<Image> DecodePng(const std::string& bytes);

// Pictures by path, decoded once. A path that cannot be read or decoded is remembered as
// missing (and logged once).
class ImageCache {
public:
    explicit ImageCache(std::shared_ptr<const ResourceProvider> resources) : resources_(std::move(resources)) {}
    std::shared_ptr<Image> Get(const std::string& path, std::optional<Color> mask = std::nullopt);
    // The picture for a surface of that device scale: above 1 the double-resolution variant
    // ("bg1@2x.png" beside "bg1.png") when the resources hold one, else the picture itself.
    // factor receives the variant's pixels per layout pixel (1 or 2).
    std::shared_ptr<Image> GetForScale(const std::string& path, std::optional<Color> mask, double deviceScale,
                                       int* factor);
    const std::shared_ptr<const ResourceProvider>& Resources() const { return resources_; }

private:
    std::shared_ptr<const ResourceProvider> resources_;
    std::map<std::string, std::shared_ptr<Image>> images_;
    // Double-resolution variants looked up so far: the name to read, "" when there is none.
    std::map<std::string, std::string> variants_;
};

// The name of a picture's double-resolution variant: "res/a/bg1.png" → "res/a/bg1@2x.png".
std::string DoubleResolutionName(const std::string& path);

// Draws a picture into the control rectangle with the reference's options. factor is the
// picture's pixels per layout pixel: the reference's source rectangle and nine-grid corners
// are in layout pixels and are read from the picture at that factor.
void DrawImage(cairo_t* cr, const Image& image, const Rect& controlRect, const ImageRef& ref, int factor = 1);

}  // namespace toolkit
