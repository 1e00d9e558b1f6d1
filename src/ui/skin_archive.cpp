/*
 * Holds a 7z skin archive in memory and unpacks its regular files lazily. Each lookup unpacks
 * entries in archive order until the asked file appears, and every unpacked file is kept in a map
 * under a normalised path. One mutex guards the reader and the map, and each lookup or listing
 * takes it before unpacking. Reaching the end or a read error drops the reader, so only the files
 * unpacked so far remain. OpenEmbeddedSkin opens each embedded resource once and gives the same
 * archive to every caller.
 */
#include "ui/skin_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <mutex>

#include "base/debug_log.h"
#include "platform/clock.h"

namespace ui {

// Backslashes become slashes and only ASCII capitals are lowered, so "Res\Bg1.PNG" and
// "res/bg1.png" share the key "res/bg1.png".
std::string SkinArchive::Key(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// The archive reader, positioned after the last file unpacked, and the bytes it reads.
struct SkinArchive::Reader {
    std::string owned;  // the archive's bytes when they were copied
    std::unique_ptr<struct archive, int (*)(struct archive*)> archive{nullptr, archive_read_free};
};

SkinArchive::SkinArchive() = default;
SkinArchive::~SkinArchive() = default;

std::shared_ptr<const SkinArchive> SkinArchive::Open(std::string_view bytes, std::string* error) {
    std::string owned(bytes);
    // The view is taken before the move, and OpenBytes points it again at the moved string.
    const std::string_view view = owned;
    return OpenBytes(std::move(owned), view, error);
}

std::shared_ptr<const SkinArchive> SkinArchive::OpenLasting(std::string_view bytes, std::string* error) {
    // Nothing is copied. The archive keeps reading from bytes for as long as it unpacks, so they
    // must outlive it.
    return OpenBytes(std::string(), bytes, error);
}

std::shared_ptr<const SkinArchive> SkinArchive::OpenBytes(std::string owned, std::string_view bytes,
                                                          std::string* error) {
    auto fail = [error](std::string message) -> std::shared_ptr<const SkinArchive> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    auto reader = std::make_unique<Reader>();
    // Moving a string may move its characters elsewhere only when they sit in the string
    // itself (short strings): take the view again from the string's new home.
    reader->owned = std::move(owned);
    if (!reader->owned.empty()) bytes = reader->owned;
    reader->archive.reset(archive_read_new());
    struct archive* a = reader->archive.get();
    if (!a) return fail("cannot create an archive reader");
    // Only 7z: the skin is always one, and a narrow reader accepts nothing unexpected.
    archive_read_support_format_7zip(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(std::string("cannot open the archive: ") + archive_error_string(a));

    auto skin = std::shared_ptr<SkinArchive>(new SkinArchive);
    skin->reader_ = std::move(reader);
    // The first file, so that bytes that are no archive at all are refused here.
    std::string firstError;
    std::lock_guard<std::mutex> lock(skin->mutex_);
    // An archive without any regular file succeeds with no files, because reaching the end leaves
    // firstError empty; only a header or decompression error refuses it.
    if (!skin->UnpackNext(&firstError) && !firstError.empty()) return fail(firstError);
    return skin;
}

bool SkinArchive::UnpackNext(std::string* error) const {
    // After the end or an error the reader is gone, so every later call finds nothing more to
    // unpack.
    if (!reader_) return false;
    struct archive* a = reader_->archive.get();
    auto stop = [this, error](const std::string& message) {
        if (error) *error = message;
        else MV_LOG("skin archive: %s; the files from there on are missing\r\n", message.c_str());
        // Dropping the reader ends unpacking for good, while files already in the map stay
        // readable.
        reader_.reset();
        return false;
    };
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) {
            reader_.reset();
            return false;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return stop(std::string("cannot read an entry header: ") + archive_error_string(a));
        // Directories, other non-regular entries and entries without a name are skipped, and
        // header warnings are accepted.
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_pathname(entry)) break;
    }
    const char* name = archive_entry_pathname(entry);
    std::string data;
    // The header's size is only a capacity hint; the loop below appends whatever the decompressor
    // yields.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
        data.reserve(static_cast<size_t>(archive_entry_size(entry)));
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0) return stop(std::string("cannot decompress ") + name + ": " + archive_error_string(a));
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    std::string stored = name;
    // A leading "./" is dropped, so "./img/a.png" is stored as "img/a.png".
    if (stored.rfind("./", 0) == 0) stored.erase(0, 2);
    std::string key = Key(stored);
    // Two stored names that differ only in case cannot both be found; the first stays.
    files_.try_emplace(std::move(key), Entry{std::move(stored), std::move(data)});
    return true;
}

void SkinArchive::UnpackUntil(const std::string* key) const {
    // A null key unpacks everything, and a key that is never found also runs on to the end of the
    // archive.
    while ((!key || files_.find(*key) == files_.end()) && UnpackNext(nullptr)) {}
}

std::optional<std::string> SkinArchive::Read(std::string_view path) const {
    const std::string key = Key(path);
    std::lock_guard<std::mutex> lock(mutex_);
    UnpackUntil(&key);
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
}

bool SkinArchive::Contains(std::string_view path) const {
    const std::string key = Key(path);
    std::lock_guard<std::mutex> lock(mutex_);
    UnpackUntil(&key);
    return files_.find(key) != files_.end();
}

std::vector<std::string> SkinArchive::StoredNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    UnpackUntil(nullptr);
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto& [key, entry] : files_) names.push_back(entry.storedName);
    return names;
}

size_t SkinArchive::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    UnpackUntil(nullptr);
    return files_.size();
}

size_t SkinArchive::UnpackedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    UnpackUntil(nullptr);
    size_t total = 0;
    for (const auto& [key, entry] : files_) total += entry.bytes.size();
    return total;
}

// Unlike Count, this unpacks nothing, so it shows how far lazy unpacking has got.
size_t SkinArchive::UnpackedSoFar() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

std::shared_ptr<const SkinArchive> OpenEmbeddedSkin(std::string_view type, int id) {
    static std::mutex mutex;
    // A null result is cached too, so a missing or unreadable resource is looked up and logged
    // only once.
    static std::map<std::pair<std::string, int>, std::shared_ptr<const SkinArchive>> opened;
    // The lock is held for the whole open, so concurrent first calls for one key open it once.
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(std::string(type), id);
    if (auto it = opened.find(key); it != opened.end()) return it->second;
    std::shared_ptr<const SkinArchive> skin;
    if (auto bytes = FindEmbeddedResource(type, id)) {
        std::string error;
        const uint32_t start = platform::TickCountMs();
        skin = SkinArchive::OpenLasting(*bytes, &error);
        // The unsigned difference of the two tick counts stays correct even if the counter wraps
        // between them.
        if (!skin) MV_LOG("skin resource %s/%d unreadable: %s\r\n", key.first.c_str(), id, error.c_str());
        else
            MV_LOG("skin resource %s/%d opened in %u ms: its files are unpacked as they are asked for\r\n",
                   key.first.c_str(), id, static_cast<unsigned>(platform::TickCountMs() - start));
    } else {
        MV_LOG("no skin resource %s/%d\r\n", key.first.c_str(), id);
    }
    opened[key] = skin;
    return skin;
}

}  // namespace ui
