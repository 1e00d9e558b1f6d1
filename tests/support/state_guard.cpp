// Part of every test program: a case that leaves the process's environment, current folder,
// file creation mask, blocked signals or signal handlers other than it found them fails, and
// says what it left. The cases of a program run in one process, one after the other in any
// order; each must find the process as the one before it found it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

struct ProcessState {
    std::map<std::string, std::string> environment;
    std::string currentFolder;
    std::string umask;
    std::vector<bool> blocked;         // by signal number, on the thread that runs the cases
    std::vector<std::string> actions;  // the disposition of each signal

    static ProcessState Now() {
        ProcessState s;
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string text = *entry;
            const size_t equals = text.find('=');
            s.environment[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
        }
        char folder[PATH_MAX];
        s.currentFolder = ::getcwd(folder, sizeof folder) ? folder : "(gone)";
        // Read, not set and set back: another thread may create a file meanwhile.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Umask:", 0) == 0) s.umask = line.substr(6);
        }
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (int sig = 1; sig < SIGRTMIN; ++sig) {
            s.blocked.push_back(sigismember(&mask, sig) == 1);
            struct sigaction action {};
            ::sigaction(sig, nullptr, &action);
            std::ostringstream text;
            text << reinterpret_cast<void*>(action.sa_handler);
            s.actions.push_back(action.sa_handler == SIG_DFL   ? "default"
                                : action.sa_handler == SIG_IGN ? "ignored"
                                                               : "handler " + text.str());
        }
        return s;
    }

    // What changed from `before`, one line each.
    std::string ChangesSince(const ProcessState& before) const {
        std::string out;
        auto value = [](const std::map<std::string, std::string>& env, const std::string& name) {
            const auto it = env.find(name);
            return it == env.end() ? std::string("(unset)") : "\"" + it->second + "\"";
        };
        std::map<std::string, bool> names;
        for (const auto& [name, _] : before.environment) names[name] = true;
        for (const auto& [name, _] : environment) names[name] = true;
        for (const auto& [name, _] : names) {
            const std::string was = value(before.environment, name), is = value(environment, name);
            if (was != is) out += "environment variable " + name + ": was " + was + ", now " + is + "\n";
        }
        if (currentFolder != before.currentFolder) {
            out += "current folder: was " + before.currentFolder + ", now " + currentFolder + "\n";
        }
        if (umask != before.umask) out += "file creation mask: was" + before.umask + ", now" + umask + "\n";
        for (size_t i = 0; i < blocked.size() && i < before.blocked.size(); ++i) {
            const std::string name =
                sigabbrev_np(static_cast<int>(i + 1)) ? sigabbrev_np(static_cast<int>(i + 1)) : "?";
            if (blocked[i] != before.blocked[i]) {
                out += "signal " + name + (blocked[i] ? " left blocked\n" : " left unblocked\n");
            }
            if (actions[i] != before.actions[i]) {
                out += "signal " + name + ": was " + before.actions[i] + ", now " + actions[i] + "\n";
            }
        }
        return out;
    }
};

class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = ProcessState::Now(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::string changes = ProcessState::Now().ChangesSince(before_);
        EXPECT_TRUE(changes.empty()) << "the case left the process changed for the cases after it:\n" << changes;
    }
    ProcessState before_;
};

[[maybe_unused]] const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

}  // namespace
}  // namespace testsupport
