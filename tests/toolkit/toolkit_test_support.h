#pragma once
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

#include "toolkit/headless_host.h"
#include "toolkit/window.h"

namespace toolkit::testing {

// A PNG of one colour (0xAARRGGBB); paint may draw more on it.
std::string MakePng(int w, int h, Color fill, const std::function<void(cairo_t*)>& paint = {});

// ARGB of one pixel of an image surface, un-premultiplied.
Color PixelAt(cairo_surface_t* surface, int x, int y);

// A window whose layout text is given directly; resources hold the layout as "test.xml".
class TestWindow : public SkinWindowBase {
public:
    explicit TestWindow(const std::string& layout, std::shared_ptr<MemoryResources> resources = nullptr);
    std::string GetWindowClassName() const override { return "Test"; }
    std::string GetSkinFile() const override { return "test.xml"; }
    std::shared_ptr<const ResourceProvider> GetResources() const override { return resources_; }
    std::unique_ptr<Control> CreateControl(const std::string& className) override {
        return factory ? factory(className) : nullptr;
    }
    void Notify(Notification& n) override {
        log.push_back(n.type + ":" + (n.sender ? n.sender->GetName() : std::string()) + ":" + std::to_string(n.wParam));
        if (onNotify) onNotify(n);
        SkinWindowBase::Notify(n);
    }
    bool HandleMessage(Message& m) override {
        if (filter && filter(m)) return true;
        return SkinWindowBase::HandleMessage(m);
    }
    bool HandleCustomMessage(Message& m) override {
        custom.push_back(m.id);
        return true;
    }

    std::shared_ptr<MemoryResources> resources_;
    ControlFactory factory;
    std::function<void(Notification&)> onNotify;
    std::function<bool(Message&)> filter;
    std::vector<std::string> log;
    std::vector<unsigned> custom;
};

// Wraps a root element in a <Window> of the given size.
std::string WindowXml(const std::string& body, const std::string& windowAttributes = "size=\"200,100\"");

}  // namespace toolkit::testing
