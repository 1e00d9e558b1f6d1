// The layout loader: any document, loaded, its window attributes read, and laid out at a
// size the input chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/control.h"
#include "toolkit/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = data[0] * 8;
    const int height = data[1] * 8;
    const std::string xml(reinterpret_cast<const char*>(data) + 2, size - 2);
    toolkit::WindowAttributes attributes;
    std::string error;
    std::unique_ptr<toolkit::Control> root = toolkit::LoadLayout(xml, attributes, nullptr, &error);
    if (!root) return 0;
    root->SetPos(toolkit::Rect{0, 0, width, height});
    root->ForEach([](toolkit::Control& c) {
        const toolkit::Rect r = c.GetPos();
        (void)r.Width();
        (void)r.Height();
    });
    return 0;
}
