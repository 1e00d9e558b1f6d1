#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The files of a skin archive (a 7z archive), all decompressed into memory when it is
// opened. Files are found by their path relative to the archive root; the lookup turns
// backslashes into slashes and ignores the case of ASCII letters, because window code asks
// for "MainWnd.xml" and layouts name images as "res\mainWnd\bg1.png" while the archive stores
// "mainWnd.xml" and "res/mainWnd/bg1.png".
class SkinArchive {
public:
    // Reads every regular file of the archive held in `bytes` (which need not outlive the
    // call). Returns nullptr and fills `error` when the bytes are not a readable archive.
    static std::shared_ptr<const SkinArchive> Open(std::string_view bytes, std::string* error = nullptr);

    std::optional<std::string> Read(std::string_view path) const;
    bool Contains(std::string_view path) const;
    // Paths as stored in the archive, in lookup-key order.
    std::vector<std::string> StoredNames() const;
    size_t Count() const { return files_.size(); }
    size_t UnpackedBytes() const;

    // The lookup key of a path: '\' becomes '/', ASCII letters lower case.
    static std::string Key(std::string_view path);

private:
    struct Entry {
        std::string storedName;
        std::string bytes;
    };
    std::map<std::string, Entry, std::less<>> files_;
};

// An archive stored in the executable, found by resource type and id as window code names
// it. The installer's skin is ("ZIPRES", 147). Empty when there is no such resource.
std::optional<std::string_view> FindEmbeddedResource(std::string_view type, int id);

// The archive of that resource, opened (and decompressed) once per process and shared by
// every window. nullptr when the resource is missing or unreadable (logged).
std::shared_ptr<const SkinArchive> OpenEmbeddedSkin(std::string_view type, int id);

// The resource type and id of the installer's skin.
inline constexpr std::string_view kSkinResourceType = "ZIPRES";
inline constexpr int kSkinResourceId = 147;
// The double-resolution variants of the skin's pictures ("res/mainWnd/bg1@2x.png"), kept in
// an archive of their own so that a screen of scale factor 1 never unpacks them.
inline constexpr int kSkinDoubleResolutionResourceId = 148;

}  // namespace ui
