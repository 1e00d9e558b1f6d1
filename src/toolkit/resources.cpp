/*
 * Resolves resource paths for two providers and keeps one process-wide default provider.
 * MemoryResources stores and finds files under a normalized key, so the paths used to add and to
 * read a file may differ in separators, letter case and a leading "./" or "/". DirectoryResources
 * joins paths onto a root folder after refusing ".." components. The default provider is set and
 * read under a mutex.
 */
#include "toolkit/resources.h"

#include <mutex>

#include "platform/file_system.h"
#include "platform/text.h"

namespace toolkit {

std::string NormalizeResourcePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Runs of separators collapse to one: "./Res\\Img//A.PNG" gives "res/img/a.png".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.rfind("./", 0) == 0) out.erase(0, 2);
    while (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

void MemoryResources::Add(const std::string& path, std::string bytes) {
    files_[NormalizeResourcePath(path)] = std::move(bytes);
}

std::optional<std::string> MemoryResources::Read(const std::string& path) const {
    auto it = files_.find(NormalizeResourcePath(path));
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DirectoryResources::Read(const std::string& path) const {
    std::string relative = path;
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    // Stay below the root.
    if (relative == ".." || relative.rfind("../", 0) == 0 || relative.find("/../") != std::string::npos ||
        (relative.size() >= 3 && relative.compare(relative.size() - 3, 3, "/..") == 0)) {
        return std::nullopt;
    }
    std::string full = platform::JoinPath(root_, relative);
    if (!platform::FileExists(full)) return std::nullopt;
    return platform::ReadWholeFile(full);
}

namespace {
std::mutex g_defaultMutex;
std::shared_ptr<const ResourceProvider> g_default;
}  // namespace

void SetDefaultResources(std::shared_ptr<const ResourceProvider> provider) {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_default = std::move(provider);
}

std::shared_ptr<const ResourceProvider> DefaultResources() {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    // Returns a copy of the shared pointer, so a provider being read stays alive even if another
    // one replaces it.
    return g_default;
}

}  // namespace toolkit
