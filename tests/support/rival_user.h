#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

// A second ordinary account of the machine, made with useradd on first use, standing in for
// another user of a shared computer. Only root can make it and act as it.
class RivalUser {
public:
    static constexpr const char* kName = "zentravo-rival";

    RivalUser() {
        if (::geteuid() != 0) return;
        if (!Lookup()) {
            // Several suites may make it at the same moment; whoever wins, the account exists.
            [[maybe_unused]] int rc = std::system(
                (std::string("useradd --no-create-home --shell /bin/sh ") + kName + " 2>/dev/null").c_str());
            Lookup();
        }
    }

    // Empty when the rival is available, else why the test cannot have one.
    std::string Unavailable() const {
        if (::geteuid() != 0) return "a second user can only be made and played by root";
        return ready_ ? std::string() : "useradd could not make the account " + std::string(kName);
    }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // Runs `act` in a child process that has become the rival; true when it returned true.
    bool Do(const std::function<bool()>& act) const {
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(100);
            ::_exit(act() ? 0 : 1);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {}
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The rival takes ownership of a path it could have made itself (root hands it over); a
    // link is handed over itself, not what it points to.
    bool Own(const std::string& path) const { return ::lchown(path.c_str(), uid_, gid_) == 0; }

private:
    bool Lookup() {
        if (passwd* entry = ::getpwnam(kName)) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
            ready_ = true;
        }
        return ready_;
    }

    bool ready_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A fresh folder in /tmp that every user may enter (the run's own temporary folder may be
// private, and the rival must reach what it attacks); removed with everything in it.
class ReachableDir {
public:
    ReachableDir() {
        std::string pattern = "/tmp/zentravo-rival-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make " + pattern);
        }
        path_ = pattern;
    }
    ~ReachableDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ReachableDir(const ReachableDir&) = delete;
    ReachableDir& operator=(const ReachableDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport
