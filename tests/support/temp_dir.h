#pragma once
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh folder under the system temporary directory, removed with everything in it, also
// with folders inside that a test made read-only.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zentravo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets environment variables (std::nullopt: unsets them) for the life of the object, and puts
// back what each was before, set or unset. Variables can be given at construction or added
// with Set(), e.g. by a fixture that holds one as a member.
class ScopedEnv {
public:
    using Value = std::optional<std::string>;
    using Values = std::vector<std::pair<std::string, Value>>;

    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const Value& value) { Set(name, value); }
    ScopedEnv(std::initializer_list<std::pair<std::string, Value>> variables) {
        for (const auto& [name, value] : variables) Set(name, value);
    }
    explicit ScopedEnv(const Values& variables) {
        for (const auto& [name, value] : variables) Set(name, value);
    }
    ~ScopedEnv() {
        // Newest first, so that a variable set twice ends as it was before the first time.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& Set(const std::string& name, const Value& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? Value(old) : std::nullopt);
        Apply(name, value);
        return *this;
    }

private:
    static void Apply(const std::string& name, const Value& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
        // The C library reads the time zone once and keeps it until told to read it again.
        if (name == "TZ") ::tzset();
    }

    std::vector<std::pair<std::string, Value>> saved_;
};

}  // namespace testsupport
