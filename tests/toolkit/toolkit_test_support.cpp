/*
 * Helpers for the toolkit tests: PNG bytes drawn with cairo into a string, single pixels read back
 * from an image surface without premultiplication, a test window whose layout sits in in-memory
 * resources as test.xml, and a wrapper that puts a layout body inside a Window element.
 */
#include "toolkit/toolkit_test_support.h"

namespace toolkit::testing {

namespace {
// Cairo's write callback: the closure is the std::string collecting the PNG bytes, and it always
// reports success, so the stream is never cut short.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::string MakePng(int w, int h, Color fill, const std::function<void(cairo_t*)>& paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    SetSourceColor(cr, fill);
    // SOURCE replaces every pixel, alpha included, so a translucent fill is stored as given
    // instead of being blended over the surface's transparent start; OVER is restored so paint
    // draws normally.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (paint) paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(s, Append, &out);
    cairo_surface_destroy(s);
    return out;
}

Color PixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // ARGB32 keeps one native-endian 32-bit word per pixel with alpha in the top byte, so the
    // shifts below work on any byte order; x and y must lie inside the surface.
    uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    uint32_t a = p >> 24;
    // A fully transparent pixel gives 0, which also keeps the divisions below from dividing by
    // zero.
    if (a == 0) return 0;
    // Cairo stores colour premultiplied by alpha; dividing by it undoes that, e.g. a stored
    // 0x80800000 gives r = 0x80 * 255 / 0x80 = 255, so 0x80FF0000; integer division truncates.
    uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a, b = (p & 0xFF) * 255 / a;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

TestWindow::TestWindow(const std::string& layout, std::shared_ptr<MemoryResources> resources)
    : resources_(resources ? std::move(resources) : std::make_shared<MemoryResources>()) {
    resources_->Add("test.xml", layout);
}

std::string WindowXml(const std::string& body, const std::string& windowAttributes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window " + windowAttributes + ">" + body + "</Window>";
}

}  // namespace toolkit::testing
