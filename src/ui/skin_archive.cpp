#include "ui/skin_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <mutex>

#include "base/debug_log.h"
#include "platform/clock.h"

namespace ui {

std::string SkinArchive::Key(std::string_view path) {
    std::string key(path);
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::shared_ptr<const SkinArchive> SkinArchive::Open(std::string_view bytes, std::string* error) {
    auto fail = [error](std::string message) -> std::shared_ptr<const SkinArchive> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    struct archive* a = archive_read_new();
    if (!a) return fail("cannot create an archive reader");
    // Only 7z: the skin is always one, and a narrow reader accepts nothing unexpected.
    archive_read_support_format_7zip(a);
    std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_read_free);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(std::string("cannot open the archive: ") + archive_error_string(a));

    auto skin = std::shared_ptr<SkinArchive>(new SkinArchive);
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return fail(std::string("cannot read an entry header: ") + archive_error_string(a));
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname(entry);
        if (!name) continue;
        std::string data;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            data.reserve(static_cast<size_t>(archive_entry_size(entry)));
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n < 0) return fail(std::string("cannot decompress ") + name + ": " + archive_error_string(a));
            if (n == 0) break;
            data.append(buffer, static_cast<size_t>(n));
        }
        std::string stored = name;
        if (stored.rfind("./", 0) == 0) stored.erase(0, 2);
        std::string key = Key(stored);
        // Two stored names that differ only in case cannot both be found; the first stays.
        skin->files_.try_emplace(std::move(key), Entry{std::move(stored), std::move(data)});
    }
    return skin;
}

std::optional<std::string> SkinArchive::Read(std::string_view path) const {
    auto it = files_.find(Key(path));
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
}

bool SkinArchive::Contains(std::string_view path) const { return files_.find(Key(path)) != files_.end(); }

std::vector<std::string> SkinArchive::StoredNames() const {
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto& [key, entry] : files_) names.push_back(entry.storedName);
    return names;
}

size_t SkinArchive::UnpackedBytes() const {
    size_t total = 0;
    for (const auto& [key, entry] : files_) total += entry.bytes.size();
    return total;
}

std::shared_ptr<const SkinArchive> OpenEmbeddedSkin(std::string_view type, int id) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::shared_ptr<const SkinArchive>> opened;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(std::string(type), id);
    if (auto it = opened.find(key); it != opened.end()) return it->second;
    std::shared_ptr<const SkinArchive> skin;
    if (auto bytes = FindEmbeddedResource(type, id)) {
        std::string error;
        const uint32_t start = platform::TickCountMs();
        skin = SkinArchive::Open(*bytes, &error);
        if (!skin) MV_LOG("skin resource %s/%d unreadable: %s\r\n", key.first.c_str(), id, error.c_str());
        else
            MV_LOG("skin resource %s/%d unpacked: %zu files, %zu bytes in %u ms\r\n", key.first.c_str(), id,
                   skin->Count(), skin->UnpackedBytes(), static_cast<unsigned>(platform::TickCountMs() - start));
    } else {
        MV_LOG("no skin resource %s/%d\r\n", key.first.c_str(), id);
    }
    opened[key] = skin;
    return skin;
}

}  // namespace ui
