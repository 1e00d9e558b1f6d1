#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace toolkit {

// Where layouts and images come from. Paths are given as layouts write them
// ("res\mainWnd\bg1.png" or "res/mainWnd/bg1.png"); each provider decides how to match.
struct ResourceProvider {
    virtual ~ResourceProvider() = default;
    virtual std::optional<std::string> Read(const std::string& path) const = 0;
};

// The lookup key used by MemoryResources: backslashes become slashes, ASCII letters lower
// case, leading "./" and "/" removed.
std::string NormalizeResourcePath(const std::string& path);

// Files held in memory (the skin archive is unpacked into one). Lookup ignores the case and
// the kind of separator.
class MemoryResources : public ResourceProvider {
public:
    void Add(const std::string& path, std::string bytes);
    std::optional<std::string> Read(const std::string& path) const override;
    size_t Count() const { return files_.size(); }

private:
    std::map<std::string, std::string> files_;
};

// Files below a folder on disk (backslashes are turned into slashes; names are matched as
// the file system matches them; ".." components are refused).
class DirectoryResources : public ResourceProvider {
public:
    explicit DirectoryResources(std::string root) : root_(std::move(root)) {}
    std::optional<std::string> Read(const std::string& path) const override;

private:
    std::string root_;
};

// The provider windows use when they do not name their own.
void SetDefaultResources(std::shared_ptr<const ResourceProvider> provider);
std::shared_ptr<const ResourceProvider> DefaultResources();

}  // namespace toolkit
