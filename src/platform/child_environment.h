#pragma once
#include <string>
#include <vector>

namespace platform {

// The environment of every program the installer starts, as "NAME=value" entries: the
// variables of this process that a desktop program needs and nothing else.
//
// Programs read far more of their environment than the dynamic loader's few variables: bash
// runs the file named by BASH_ENV before a script, sh the one named by ENV, perl takes its
// options from PERL5OPT, python runs PYTHONSTARTUP, the C library loads the modules GCONV_PATH
// points at, GTK and Qt load the modules named by their own variables, and every new
// interpreter or library adds more. A list of names to take out is therefore always one
// name short; whoever could set one of them in the installer's environment would run code
// inside the package, the earlier version's uninstaller or the installed product. So the
// children get an allow-list instead:
//   - who and where the user is: PATH, HOME, USER, LOGNAME, SHELL, TMPDIR;
//   - language and time: LANG, LANGUAGE, LC_*, TZ;
//   - the desktop session: DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS,
//     DESKTOP_SESSION, SESSION_MANAGER, XDG_*;
//   - the input method, without which the product takes no Chinese text on many desktops:
//     XMODIFIERS, GTK_IM_MODULE, QT_IM_MODULE (each names an input method the system has
//     installed, never a file to load);
//   - the network proxy, which the product needs to reach the network as the installer did:
//     http_proxy, https_proxy, no_proxy, all_proxy, in lower and in upper case.
// None of these makes a program load or run code of the variable's choosing when it starts.
// BROWSER is left out on purpose: the desktop handler runs it as a command.
std::vector<std::string> ChildEnvironment();

// ChildEnvironment as execve and posix_spawn take it: the null-ended array of "NAME=value"
// entries, valid while this object lives.
class ChildEnvironmentBlock {
public:
    ChildEnvironmentBlock();
    ChildEnvironmentBlock(const ChildEnvironmentBlock&) = delete;
    ChildEnvironmentBlock& operator=(const ChildEnvironmentBlock&) = delete;
    char** Entries() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace platform
