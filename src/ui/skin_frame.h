#pragma once
#include <memory>
#include <string>

#include "toolkit/window.h"

// Which layout a frame window shows and where its skin comes from.
struct SkinSpec {
    std::string resourceType;     // resource holding the skin archive ("ZIPRES")
    int resourceId = 0;           // 147 for the installer's skin
    std::string skinFolder;       // a folder on disk instead of the archive; empty: the archive
    std::string layoutFile;       // "MainWnd.xml", "MessageBox2Wnd.xml", ...
    std::string windowClassName;  // the layout file name without its extension

    // The installer's skin with this layout; the class name is the text before the last '.'.
    static SkinSpec ForLayout(const std::string& layoutFile);
};

// The base of the installer's windows: ties a window to its layout in the skin, makes the
// frame-animated controls the layouts use, and keeps the Escape key from closing anything.
// The layout's drop shadow needs nothing here: the window base applies it when it loads the
// layout.
class CSkinFrame : public toolkit::SkinWindowBase {
public:
    explicit CSkinFrame(SkinSpec skinSpec);

    std::string GetWindowClassName() const override { return spec_.windowClassName; }
    std::string GetSkinFile() const override { return spec_.layoutFile; }
    const std::string& GetSkinFolder() const { return spec_.skinFolder; }
    const std::string& GetResourceType() const { return spec_.resourceType; }
    int GetResourceId() const { return spec_.resourceId; }
    const SkinSpec& GetSkinSpec() const { return spec_; }

    // The skin folder when one is set, otherwise the archive resource (opened once per
    // process). A missing resource gives an empty provider: the window then fails to load.
    std::shared_ptr<const toolkit::ResourceProvider> GetResources() const override;

    // A key-down of Escape stops here; everything else goes to the window base.
    bool HandleMessage(toolkit::Message& message) override;
    // "SequenceLabel" and "SequenceButton" (ignoring case).
    std::unique_ptr<toolkit::Control> CreateControl(const std::string& className) override;

private:
    SkinSpec spec_;
};

namespace ui {

// The skin archive of (type, id) as the toolkit's resource provider; nullptr when the
// resource is missing or unreadable.
std::shared_ptr<const toolkit::ResourceProvider> SkinResources(const std::string& type, int id);

}  // namespace ui
