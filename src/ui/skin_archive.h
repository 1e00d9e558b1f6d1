#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The files of a skin archive (a 7z archive), decompressed into memory as they are asked for.
// A solid archive can only be unpacked from its start, so a lookup unpacks every file up to
// the one asked for and keeps them; a window whose files come first in the archive starts
// without paying for the rest. Files are found by their path relative to the archive root; the
// lookup turns backslashes into slashes and ignores the case of ASCII letters, because window
// code asks for "MainWnd.xml" and layouts name images as "res\mainWnd\bg1.png" while the
// archive stores "mainWnd.xml" and "res/mainWnd/bg1.png". Safe to use from several threads.
class SkinArchive {
public:
    // The archive held in `bytes` (copied: they need not outlive the call), its first file
    // unpacked. Returns nullptr and fills `error` when the bytes are not a readable archive. A
    // file found damaged later is logged, and it and those after it are missing.
    static std::shared_ptr<const SkinArchive> Open(std::string_view bytes, std::string* error = nullptr);
    // The same for bytes that last as long as the process (the executable's own), not copied.
    static std::shared_ptr<const SkinArchive> OpenLasting(std::string_view bytes, std::string* error = nullptr);
    ~SkinArchive();

    std::optional<std::string> Read(std::string_view path) const;
    bool Contains(std::string_view path) const;
    // These three unpack the whole archive. Paths as stored in the archive, in lookup-key order.
    std::vector<std::string> StoredNames() const;
    size_t Count() const;
    size_t UnpackedBytes() const;
    // How many files have been unpacked so far.
    size_t UnpackedSoFar() const;

    // The lookup key of a path: '\' becomes '/', ASCII letters lower case.
    static std::string Key(std::string_view path);

private:
    struct Entry {
        std::string storedName;
        std::string bytes;
    };
    struct Reader;
    static std::shared_ptr<const SkinArchive> OpenBytes(std::string owned, std::string_view bytes, std::string* error);
    SkinArchive();
    // Unpacks files until `key` is among them (or, with nullptr, to the end). Holds mutex_.
    void UnpackUntil(const std::string* key) const;
    // Unpacks the next file; false at the end or on damage (logged when `error` is null).
    bool UnpackNext(std::string* error) const;

    mutable std::mutex mutex_;
    mutable std::map<std::string, Entry, std::less<>> files_;
    mutable std::unique_ptr<Reader> reader_;  // null once everything is unpacked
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
