#include "platform/child_process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/program_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

using platform::ChildProcess;
using platform::SplitChildCommandLine;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

using Args = std::vector<std::string>;

// Reads the child's whole standard output.
std::string ReadAll(ChildProcess& child) {
    std::string all;
    char buffer[1024];
    long n;
    while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
}

TEST(SplitChildCommandLine, TailSwitchTakesTheRawRestOfTheLine) {
    struct Case {
        const char* line;
        const char* tail;
        Args expected;
    };
    const Case cases[] = {
        {R"("/p/a b/setup" /S -instdir="/opt/x  y" /D=/opt/x  y)",
         "/D=",
         {"/p/a b/setup", "/S", "-instdir=/opt/x  y", "/D=/opt/x  y"}},
        // The folder quoted earlier contains the switch text: only a top-level one counts.
        {R"("/p/setup" -instdir="/a /D=b" /D=/a /D=b)", "/D=", {"/p/setup", "-instdir=/a /D=b", "/D=/a /D=b"}},
        {R"("/p/un" /S -console=show _?=/opt/old "app")",
         "_?=",
         {"/p/un", "/S", "-console=show", "_?=/opt/old \"app\""}},
        // No switch: the ordinary rules, also for a switch glued inside another argument.
        {R"("/p/setup" /S x/D=y)", "/D=", {"/p/setup", "/S", "x/D=y"}},
        {R"(/p/setup "a\"b" c)", "", {"/p/setup", "a\"b", "c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitChildCommandLine(c.line, c.tail), c.expected) << c.line;
}

TEST(ChildProcess, PassesArgvOutputAndExitStatus) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "printf '%s|' \"$0\" \"$1\"; exit 3" "two words" /D=x)", "", &error))
        << error;
    EXPECT_EQ(ReadAll(child), "two words|/D=x|");
    const int status = child.DrainAndWait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(ChildProcess, ChildSeesOnlyItsThreeStandardDescriptors) {
    // A second, still running child must not hold this one's pipes and vice versa.
    ChildProcess other;
    ASSERT_TRUE(other.Start("/bin/sleep 2", "", nullptr));
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "ls /proc/$$/fd")", "", nullptr));
    EXPECT_EQ(ReadAll(child), "0\n1\n2\n");
    child.DrainAndWait();
    ::kill(other.Pid(), SIGKILL);
    other.DrainAndWait();
}

// The child's environment, one variable a line, as /usr/bin/env prints it.
std::map<std::string, std::string> EnvironmentOfAChild() {
    ChildProcess child;
    std::string error;
    EXPECT_TRUE(child.Start("/usr/bin/env", "", &error)) << error;
    std::map<std::string, std::string> seen;
    std::istringstream lines(ReadAll(child));
    child.DrainAndWait();
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return seen;
}

// A child gets the variables a desktop program needs, with their values, and none of those
// that make an interpreter or the C library run code of their choosing, nor any other.
TEST(ChildProcess, EnvironmentIsAllowListed) {
    TempDir dir;
    const ScopedEnv::Values allowed = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", dir.path()},
        {"USER", "tester"},
        {"LOGNAME", "tester"},
        {"SHELL", "/bin/bash"},
        {"TMPDIR", dir / "tmp"},
        {"LANG", "zh_CN.UTF-8"},
        {"LANGUAGE", "zh_CN:en"},
        {"LC_TIME", "C"},
        {"LC_MESSAGES", "C"},
        {"TZ", "Asia/Shanghai"},
        {"DISPLAY", ":7"},
        {"WAYLAND_DISPLAY", "wayland-7"},
        {"XAUTHORITY", dir / "Xauthority"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus")},
        {"DESKTOP_SESSION", "gnome"},
        {"SESSION_MANAGER", "local/host:@/tmp/.ICE-unix/7"},
        {"XDG_RUNTIME_DIR", dir / "runtime"},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"XMODIFIERS", "@im=fcitx"},
        {"GTK_IM_MODULE", "fcitx"},
        {"QT_IM_MODULE", "fcitx"},
        {"http_proxy", "http://proxy.example:3128"},
        {"HTTPS_PROXY", "http://proxy.example:3129"},
        {"no_proxy", "localhost,.example"},
        {"ALL_PROXY", "socks5://proxy.example:1080"},
    };
    const ScopedEnv::Values dangerous = {
        {"BASH_ENV", dir / "startup.sh"},    {"ENV", dir / "startup.sh"},    {"LD_PRELOAD", dir / "inject.so"},
        {"LD_LIBRARY_PATH", dir.path()},     {"LD_AUDIT", dir / "audit.so"}, {"PERL5OPT", "-Mstrict"},
        {"PYTHONSTARTUP", dir / "start.py"}, {"GCONV_PATH", dir.path()},     {"FOO", "bar"},
    };
    ScopedEnv set(allowed);
    ScopedEnv unwanted(dangerous);
    const auto seen = EnvironmentOfAChild();
    for (const auto& [name, value] : allowed) {
        const auto found = seen.find(name);
        ASSERT_NE(found, seen.end()) << name;
        EXPECT_EQ(found->second, *value) << name;
    }
    for (const auto& [name, value] : dangerous) EXPECT_EQ(seen.count(name), 0u) << name;
}

// bash runs the file BASH_ENV names before any script, the package's and the uninstaller's
// included; a child that is a bash script does not, whether it runs pinned or by its path.
TEST(ChildProcess, ABashScriptChildDoesNotRunTheFileBashEnvNames) {
    TempDir dir;
    const std::string marker = dir / "startup-ran", startup = dir / "startup.sh", path = dir / "setup";
    testsupport::WriteFile(startup, "echo \"$0\" >> '" + marker + "'\n");
    testsupport::WriteFile(path, "#!/bin/bash\necho installed \"$@\"\n", 0700);
    ScopedEnv env{{"BASH_ENV", startup}, {"ENV", startup}};
    for (const bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "pinned" : "by its path");
        platform::ProgramFile program;
        std::string error;
        if (pinned) {
            ASSERT_TRUE(program.Open(path, &error)) << error;
        }
        ChildProcess child;
        ASSERT_TRUE(child.Start("\"" + path + "\" /S", "", &error, program.Descriptor())) << error;
        program.Close();
        EXPECT_EQ(ReadAll(child), "installed /S\n");
        EXPECT_EQ(child.DrainAndWait(), 0);
        EXPECT_EQ(testsupport::ReadFile(marker), "");
    }
}

TEST(ChildProcess, FailedStarts) {
    TempDir dir;
    testsupport::WriteFile(dir / "plain", "#!/bin/sh\n", 0644);
    const std::string padding(1024 - std::string("/bin/true ").size(), 'x');
    struct Case {
        std::string line;
        bool starts;
    };
    const Case cases[] = {
        {"/bin/true " + padding, false},                                              // 1024 characters
        {"/bin/true " + padding.substr(1), true},                                     // 1023 characters
        {"/bin/true " + std::string(338, 'x') + "中" + std::string(670, 'x'), true},  // 1019 characters, 1021 bytes
        {"\"" + dir.path() + "/missing\" /S", false},
        {"\"" + (dir / "plain") + "\" /S", false},  // not executable
        {"", false},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        std::string error;
        EXPECT_EQ(child.Start(c.line, "", &error), c.starts) << c.line.substr(0, 60) << " " << error;
        if (c.starts) child.DrainAndWait();
        else EXPECT_FALSE(error.empty());
    }
}

TEST(ChildProcess, FloodedStandardErrorNeverBlocksTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "head -c 8000000 /dev/zero >&2; echo done")", "", nullptr));
    EXPECT_EQ(ReadAll(child), "done\n");
    const int status = child.DrainAndWait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcess, OutputEndsWhenTheChildEndsThoughAGrandchildHoldsThePipe) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "sleep 30 & echo $!")", "", nullptr));
    const auto begin = std::chrono::steady_clock::now();
    const std::string out = ReadAll(child);
    child.DrainAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    const pid_t grandchild = static_cast<pid_t>(std::atol(out.c_str()));
    ASSERT_GT(grandchild, 0) << out;
    ::kill(grandchild, SIGKILL);
}

// A background process of the child that keeps the pipe open and never stops writing: the
// output ends shortly after the child does, with the child's own lines read. The reader is
// slow on purpose, so the pipe is never found empty.
TEST(ChildProcess, OutputEndsSoonAfterTheChildThoughABackgroundProcessKeepsWriting) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(R"(/bin/sh -c "echo own; yes background & sleep 0.3")", "", nullptr));
    const auto begin = std::chrono::steady_clock::now();
    std::string out;
    char buffer[1024];
    long n;
    while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) {
        if (out.size() < 16) out.append(buffer, static_cast<size_t>(n));
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(10)) break;  // the old hang
        ::usleep(5000);
    }
    const int status = child.DrainAndWait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 0.3 + 1.0 + 1.0);
    EXPECT_EQ(out.substr(0, 4), "own\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The writer meets a closed pipe and ends by itself.
}

// Processes of the process group that have not ended (zombies waiting for their reaper are
// ended), read from /proc.
int LiveMembersOfGroup(int group) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (command) state ppid pgrp ...": the command may hold blanks and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        int parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z' && state != 'X') ++live;
    }
    return live;
}

// An end request from another thread, while the child's reader is blocked on its output or
// waits for its exit: SIGTERM to the child's process group at once, SIGKILL when the grace
// runs out, and the process group (the child's own children too) is gone afterwards.
TEST(ChildProcess, AnEndRequestEndsTheChildAndItsGroupWithinTheGrace) {
    struct Case {
        const char* name;
        const char* script;
        int signal;      // what ends the child
        double atLeast;  // seconds from the request to its end
    };
    constexpr auto kGrace = std::chrono::milliseconds(600);
    const Case cases[] = {
        {"honours SIGTERM", "echo ready; sleep 30; echo late", SIGTERM, 0.0},
        {"ignores SIGTERM", "trap '' TERM; echo ready; sleep 30; echo late", SIGKILL, 0.5},
        {"ignores SIGTERM with its output closed", "trap '' TERM; exec >/dev/null 2>&1; sleep 30", SIGKILL, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ASSERT_TRUE(child.StartArguments({"/bin/sh", "-c", c.script}, nullptr));
        std::chrono::steady_clock::time_point requested;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            requested = std::chrono::steady_clock::now();
            child.RequestEnd(kGrace);
        });
        const std::string out = ReadAll(child);
        const int status = child.DrainAndWait();
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        const double seconds = std::chrono::duration<double>(ended - requested).count();
        EXPECT_TRUE(child.EndRequested());
        EXPECT_EQ(out.find("late"), std::string::npos) << out;
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_GE(seconds, c.atLeast);
        EXPECT_LT(seconds, 2.0);
        // Nothing of the group still runs: its sleep went with the shell.
        EXPECT_EQ(LiveMembersOfGroup(child.Pid()), 0);
    }
}

// The program is opened when it is checked; another file renamed over its path afterwards
// does not run, a script's interpreter included, and the first argument stays the name.
TEST(ChildProcess, APinnedProgramRunsTheFileThatWasOpened) {
    TempDir dir;
    const std::string path = dir / "setup", swapped = dir / "swapped";
    testsupport::WriteFile(path, "#!/bin/sh\necho checked \"$@\"\n", 0700);
    testsupport::WriteFile(swapped, "#!/bin/sh\necho swapped\n", 0755);
    platform::ProgramFile program;
    std::string error;
    ASSERT_TRUE(program.Open(path, &error)) << error;
    ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
    ChildProcess child;
    ASSERT_TRUE(child.Start("\"" + path + "\" /S /D=/opt/a b", "/D=", &error, program.Descriptor())) << error;
    program.Close();
    EXPECT_EQ(ReadAll(child), "checked /S /D=/opt/a b\n");
    EXPECT_EQ(child.DrainAndWait(), 0);
}

TEST(ProgramFile, RefusesLinksAndWhatIsNotAFile) {
    TempDir dir;
    const std::string real = dir / "real", link = dir / "link";
    testsupport::WriteFile(real, "#!/bin/sh\n", 0700);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    for (const std::string& path : {link, dir.path(), dir / "missing"}) {
        platform::ProgramFile program;
        std::string error;
        EXPECT_FALSE(program.Open(path, &error)) << path;
        EXPECT_NE(error, "") << path;
        std::string copyError;
        EXPECT_FALSE(platform::CopyProgramPrivately(path, dir / "copy", &copyError)) << path;
        EXPECT_NE(::access((dir / "copy").c_str(), F_OK), 0) << path;
    }
}

// The copy is made anew: a link planted at its name is replaced, never written through, and
// the copy keeps the original's bits for its owner only.
TEST(ProgramFile, CopyReplacesALinkAtTheTargetWithoutWritingThroughIt) {
    TempDir dir;
    const std::string original = dir / "uninst.ep", victim = dir / "victim", copy = dir / "copy";
    testsupport::WriteFile(original, "#!/bin/sh\necho removed\n", 0755);
    testsupport::WriteFile(victim, "keep", 0644);
    ASSERT_EQ(::symlink(victim.c_str(), copy.c_str()), 0);
    std::string error;
    ASSERT_TRUE(platform::CopyProgramPrivately(original, copy, &error)) << error;
    EXPECT_EQ(testsupport::ReadFile(victim), "keep");
    EXPECT_EQ(testsupport::ReadFile(copy), "#!/bin/sh\necho removed\n");
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
