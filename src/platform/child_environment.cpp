#include "platform/child_environment.h"

#include <string_view>

extern char** environ;

namespace platform {
namespace {

// What each group is for, and why nothing else is passed, is said in the header.
constexpr std::string_view kNames[] = {
    // the user and the places
    "PATH", "HOME", "USER", "LOGNAME", "SHELL", "TMPDIR",
    // language and time
    "LANG", "LANGUAGE", "TZ",
    // the desktop session
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_SESSION", "SESSION_MANAGER",
    // the input method
    "XMODIFIERS", "GTK_IM_MODULE", "QT_IM_MODULE",
    // the network proxy
    "http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY"};
constexpr std::string_view kPrefixes[] = {"LC_", "XDG_"};

bool Allowed(std::string_view name) {
    for (std::string_view allowed : kNames) {
        if (name == allowed) return true;
    }
    for (std::string_view prefix : kPrefixes) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const size_t equals = variable.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        if (Allowed(variable.substr(0, equals))) kept.emplace_back(variable);
    }
    return kept;
}

ChildEnvironmentBlock::ChildEnvironmentBlock() : entries_(ChildEnvironment()) {
    pointers_.reserve(entries_.size() + 1);
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace platform
