#pragma once
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/command_output.h"

namespace testsupport {

// A throwaway ordinary account that plays another user of the computer: files are given to
// it with chown, so that the code under test meets them as another user's. Made with
// useradd (no home folder, no login) and removed with userdel; only root can do either, so a
// test asks Ready() and skips without it.
class SecondUser {
public:
    SecondUser() {
        if (::geteuid() != 0) {
            why_ = "only root can add a second user";
            return;
        }
        name_ = "zsec" + std::to_string(::getpid());
        // Another test may hold the account files' lock for a moment.
        for (int attempt = 0; attempt < 20 && uid_ < 0; ++attempt) {
            RunCommand("useradd -M -N -s /usr/sbin/nologin " + name_ + " 2>/dev/null");
            if (const passwd* pw = ::getpwnam(name_.c_str())) {
                uid_ = static_cast<int>(pw->pw_uid);
                gid_ = static_cast<int>(pw->pw_gid);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (uid_ < 0) why_ = "useradd could not add " + name_;
    }
    ~SecondUser() {
        if (uid_ < 0) return;
        for (int attempt = 0; attempt < 20 && ::getpwnam(name_.c_str()) != nullptr; ++attempt) {
            RunCommand("userdel " + name_ + " 2>/dev/null");
            if (::getpwnam(name_.c_str()) != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    bool Ready() const { return uid_ >= 0; }
    const std::string& WhyNot() const { return why_; }
    uid_t Uid() const { return static_cast<uid_t>(uid_); }
    gid_t Gid() const { return static_cast<gid_t>(gid_); }

    // Hands the file (not a link's target) to this user.
    bool Give(const std::string& path) const { return ::lchown(path.c_str(), Uid(), Gid()) == 0; }

private:
    std::string name_;
    std::string why_;
    int uid_ = -1;
    int gid_ = -1;
};

}  // namespace testsupport
