// The process list by executable name, and programs started for the user.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/termination_signals.h"
#include "support/rival_user.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

std::string Argv(std::initializer_list<const char*> args) {
    std::string out;
    for (const char* a : args) out += std::string(a) + '\0';
    return out;
}

TEST(ProcessNames, AProcessAnswersToItsProgramItsStartNameAndItsScript) {
    struct Case {
        std::string exe, cmdline, name;
        bool answers;
    } cases[] = {
        {"/opt/Zentravo/Zentravo.exe", Argv({"Zentravo.exe"}), "Zentravo.exe", true},
        {"/usr/bin/sleep", Argv({"/tmp/x/Zentravo.exe", "100"}), "Zentravo.exe", true},
        {"/usr/bin/bash", Argv({"/bin/bash", "/opt/Zentravo/uninst.ep", "_?=/opt"}), "uninst.ep", true},
        {"/usr/bin/python3.11", Argv({"python3", "-u", "/tmp/Zentravo_un_asa.exe"}), "Zentravo_un_asa.exe", true},
        // Exact and case-sensitive.
        {"/opt/Zentravo/zentravo.exe", Argv({"zentravo.exe"}), "Zentravo.exe", false},
        {"/opt/Zentravo/Zentravo.exe.bak", Argv({"Zentravo.exe.bak"}), "Zentravo.exe", false},
        // A program that is no interpreter does not answer to its arguments.
        {"/usr/bin/less", Argv({"less", "/opt/Zentravo/Zentravo.exe"}), "Zentravo.exe", false},
        // A replaced program still answers to its name.
        {"/opt/Zentravo/Zentravo.exe (deleted)", Argv({"x"}), "Zentravo.exe", true},
        {"", "", "Zentravo.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ProcessAnswersTo(c.exe, c.cmdline, c.name), c.answers) << c.exe << " " << c.name;
    }
}

TEST(ProcessList, FindsARunningProgramByItsFileName) {
    TempDir dir;
    const std::string program = dir / "Zentravo_test_probe.exe";
    std::filesystem::copy_file("/bin/sleep", program);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_TRUE(testsupport::WaitUntil([] { return platform::IsProcessRunning("Zentravo_test_probe.exe"); },
                                       std::chrono::seconds(2), std::chrono::milliseconds(10)));
    EXPECT_FALSE(platform::IsProcessRunning("Zentravo_test_probe.ex"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(platform::IsProcessRunning("Zentravo_test_probe.exe"));
}

// Another user's program of the same name is theirs: it does not count as this user's.
TEST(ProcessList, AnotherUsersProgramOfTheSameNameDoesNotCount) {
    testsupport::RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir dir;
    const std::string program = dir / "Zentravo_rival_probe.exe";
    std::filesystem::copy_file("/bin/sleep", program);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(rival.Gid()) != 0 || ::setuid(rival.Uid()) != 0) ::_exit(100);
        ::close(ready[1]);  // the rival is who runs the program from here
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 0);
    ::close(ready[0]);
    // Long enough for the program to run under its name.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == program;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(10)));
    EXPECT_FALSE(platform::IsProcessRunning("Zentravo_rival_probe.exe"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Waits until a file appears (the detached program runs on its own time); empty if it does not.
std::string WaitForFile(const std::string& path) {
    std::string text;
    testsupport::WaitUntil(
        [&] {
            text = platform::ReadWholeFile(path).value_or("");
            return !text.empty();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10));
    return text;
}

TEST(Shell, StartsAProgramDetachedInItsWorkingFolder) {
    TempDir dir;
    const std::string program = dir / "product.sh";
    ASSERT_TRUE(platform::WriteFileAtomically(program, "#!/bin/sh\npwd > started.txt\n", 0755));
    ASSERT_TRUE(platform::StartDetached(program, dir.path()));
    EXPECT_EQ(WaitForFile(dir / "started.txt"), dir.path() + "\n");
    EXPECT_FALSE(platform::StartDetached(dir / "missing.sh", dir.path()));
    EXPECT_FALSE(platform::StartDetached(program, dir / "no-such-folder"));
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "plain.txt", "x", 0644));
    EXPECT_FALSE(platform::StartDetached(dir / "plain.txt", ""));
}

TEST(Shell, OpensAddressesWithTheDesktopHandler) {
    TempDir dir;
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "xdg-open",
                                              "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n", 0755));
    {
        ScopedEnv path("PATH", dir.path() + ":/usr/bin:/bin");
        ASSERT_TRUE(platform::OpenWithDesktop("https://www.morvik.example/a b"));
    }
    EXPECT_EQ(WaitForFile(dir / "opened.txt"), "https://www.morvik.example/a b\n");
    ScopedEnv path("PATH", dir.path() + "/none");
    EXPECT_FALSE(platform::OpenWithDesktop("https://www.morvik.example/"));
}

// The product and the desktop's handler start with the allow-listed environment: bash does
// not run the file BASH_ENV names before either script, and a variable nobody listed does
// not arrive while a listed one does.
TEST(Shell, ProgramsStartWithTheAllowListedEnvironment) {
    TempDir dir;
    const std::string marker = dir / "startup-ran", startup = dir / "startup.sh";
    ASSERT_TRUE(platform::WriteFileAtomically(startup, "echo \"$0\" >> '" + marker + "'\n", 0644));
    const std::string report =
        "#!/bin/bash\necho \"${FOO-unset} ${LANG-unset}\" > \"$(dirname \"$0\")/seen-$(basename \"$0\")\"\n";
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "product.sh", report, 0755));
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "xdg-open", report, 0755));
    ScopedEnv env{{"BASH_ENV", startup}, {"FOO", "bar"}, {"LANG", "C.UTF-8"}, {"PATH", dir.path() + ":/usr/bin:/bin"}};
    ASSERT_TRUE(platform::StartDetached(dir / "product.sh", dir.path()));
    ASSERT_TRUE(platform::OpenWithDesktop("https://www.morvik.example/"));
    for (const std::string name : {"product.sh", "xdg-open"}) {
        EXPECT_EQ(WaitForFile(dir / ("seen-" + name)), "unset C.UTF-8\n") << name;
    }
    EXPECT_EQ(platform::ReadWholeFile(marker).value_or(""), "");
}

// A termination signal reaches the watcher as an event; the process goes on.
TEST(TerminationSignals, ArriveAsEventsOnTheWatcherThread) {
    // In a child, so that the blocked set does not leak into the other tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::termination_signals::Block();
        std::atomic<int> received{0};
        platform::termination_signals::Watch([&received](int signalNumber) { received = signalNumber; });
        ::kill(::getpid(), SIGTERM);
        testsupport::WaitUntil([&received] { return received != 0; }, std::chrono::milliseconds(2500));
        platform::termination_signals::Stop();
        ::_exit(received == SIGTERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
