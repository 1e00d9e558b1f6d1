/*
 * Supplies the installer's frame windows with their skin. SkinResources wraps the embedded skin
 * archive as the toolkit's resource provider, and for the installer's own skin it sends names of
 * double-resolution pictures to a separate variants archive. SkinSpec::ForLayout builds the spec
 * for one layout of that skin. CSkinFrame takes its resources from a disk folder, then the
 * archive, then an empty provider, in that order. It also stops Escape key-downs and makes the two
 * sequence controls before asking the window base.
 */
#include "ui/skin_frame.h"

#include "platform/text.h"
#include "ui/sequence_controls.h"
#include "ui/skin_archive.h"

namespace ui {

namespace {

// The skin's archive, and for names of double-resolution pictures the archive of those
// variants alone (opened on the first such name: only high-density screens ask). The skin's
// archive never holds them, and a miss there would unpack all of it.
class SkinArchiveResources : public toolkit::ResourceProvider {
public:
    SkinArchiveResources(std::shared_ptr<const SkinArchive> archive, std::string type, std::optional<int> variantsId)
        : archive_(std::move(archive)), type_(std::move(type)), variantsId_(variantsId) {}
    std::optional<std::string> Read(const std::string& path) const override {
        if (variantsId_ && SkinArchive::Key(path).find("@2x.") != std::string::npos) {
            // Opened once per process, so repeating this for each name only fetches the shared
            // archive.
            auto variants = OpenEmbeddedSkin(type_, *variantsId_);
            return variants ? variants->Read(path) : std::nullopt;
        }
        return archive_->Read(path);
    }

private:
    std::shared_ptr<const SkinArchive> archive_;
    std::string type_;
    std::optional<int> variantsId_;
};

}  // namespace

std::shared_ptr<const toolkit::ResourceProvider> SkinResources(const std::string& type, int id) {
    auto archive = OpenEmbeddedSkin(type, id);
    if (!archive) return nullptr;
    std::optional<int> variantsId;
    // Only the installer's own skin gets the variants archive; any other (type, id) reads every
    // name from its own archive.
    if (type == kSkinResourceType && id == kSkinResourceId) variantsId = kSkinDoubleResolutionResourceId;
    return std::make_shared<SkinArchiveResources>(std::move(archive), type, variantsId);
}

}  // namespace ui

SkinSpec SkinSpec::ForLayout(const std::string& layoutFile) {
    SkinSpec skinSpec;
    skinSpec.resourceType = std::string(ui::kSkinResourceType);
    skinSpec.resourceId = ui::kSkinResourceId;
    skinSpec.layoutFile = layoutFile;
    const size_t dot = layoutFile.rfind('.');
    // "MainWnd.xml" gives "MainWnd", "a.b.xml" gives "a.b", and a name without a dot is used
    // whole.
    skinSpec.windowClassName = dot == std::string::npos ? layoutFile : layoutFile.substr(0, dot);
    return skinSpec;
}

CSkinFrame::CSkinFrame(SkinSpec skinSpec) : spec_(std::move(skinSpec)) {}

std::shared_ptr<const toolkit::ResourceProvider> CSkinFrame::GetResources() const {
    // A non-empty skin folder wins even when the archive resource exists.
    if (!spec_.skinFolder.empty()) return std::make_shared<toolkit::DirectoryResources>(spec_.skinFolder);
    if (auto resources = ui::SkinResources(spec_.resourceType, spec_.resourceId)) return resources;
    return std::make_shared<toolkit::MemoryResources>();
}

bool CSkinFrame::HandleMessage(toolkit::Message& message) {
    // Returning true here means the window base never sees the key.
    if (message.id == toolkit::kMsgKeyDown && message.wParam == toolkit::kKeyEscape) return true;
    return toolkit::SkinWindowBase::HandleMessage(message);
}

std::unique_ptr<toolkit::Control> CSkinFrame::CreateControl(const std::string& className) {
    if (platform::EqualsIgnoreCase(className, "SequenceLabel")) return std::make_unique<CSequenceLabelUI>();
    if (platform::EqualsIgnoreCase(className, "SequenceButton")) return std::make_unique<CSequenceButtonUI>();
    return toolkit::SkinWindowBase::CreateControl(className);
}
