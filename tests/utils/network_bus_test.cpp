// CheckNetwork against a real D-Bus daemon with a NetworkManager stand-in on it.
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "support/files.h"
#include "support/prerequisite.h"
#include "support/temp_dir.h"
#include "utils/probes.h"

namespace {

// Reads one byte at a time until a newline or until ReadOutput stops returning exactly one byte;
// the newline is dropped, so an empty result means the child ended or failed before printing
// anything.
std::string ReadLine(platform::ChildProcess& child) {
    std::string out;
    char c;
    while (child.ReadOutput(&c, 1) == 1 && c != '\n') out += c;
    return out;
}

// Sends SIGTERM first so that DrainAndWait does not depend on the child ending on its own.
void Stop(platform::ChildProcess& child) {
    ::kill(child.Pid(), SIGTERM);
    child.DrainAndWait();
}

TEST(CheckNetworkOverDBus, NetworkManagerAnswers) {
    ZENTRAVO_REQUIRE_PREREQUISITE(::access("/usr/bin/dbus-daemon", X_OK) == 0, "dbus-daemon is not installed");
    testsupport::TempDir dir;
    // The bus listens on a socket inside a fresh temporary folder, and the policy lets any user
    // own any name and send anywhere, so the helper program can register on it.
    const std::string socket = dir / "bus";
    testsupport::WriteFile(dir / "bus.conf",
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>custom</type><listen>unix:path=" +
                               socket +
                               "</listen>"
                               "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
    platform::ChildProcess daemon;
    ASSERT_TRUE(
        daemon.Start("/usr/bin/dbus-daemon --nofork --print-address --config-file=" + (dir / "bus.conf"), "", nullptr));
    // With --print-address the daemon writes its bus address as its first line of output.
    const std::string address = ReadLine(daemon);
    ASSERT_FALSE(address.empty());
    // From here on, calls in this process look for the system bus at this private daemon.
    testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address);

    // No NetworkManager on the bus yet: like a manager that cannot be created.
    EXPECT_EQ(Utils::CheckNetwork(), 0);

    struct Case {
        unsigned nmConnectivity;
        int expected;
    };
    // Each case pairs the number handed to the helper program with the CheckNetwork result; 0x20 |
    // 2 << 16 is 0x20020, the same value probes_test expects for Portal and Limited.
    const Case cases[] = {{1, 1 << 16}, {2, 0x20 | 2 << 16}, {3, 0x20 | 2 << 16}, {4, 0x40}, {0, 0}};
    for (const auto& c : cases) {
        platform::ChildProcess manager;
        // The stand-in is told the bus on its command line: a started program gets no
        // DBUS_SYSTEM_BUS_ADDRESS from this process.
        ASSERT_TRUE(manager.Start("/usr/bin/env DBUS_SYSTEM_BUS_ADDRESS=" + platform::QuoteArgument(address) + " " +
                                      std::string(ZENTRAVO_FAKE_NM) + " " + std::to_string(c.nmConnectivity),
                                  "", nullptr));
        // The helper's "ready" line is awaited before calling CheckNetwork, so the query does not
        // run before the helper has started.
        ASSERT_EQ(ReadLine(manager), "ready");
        EXPECT_EQ(Utils::CheckNetwork(), c.expected) << c.nmConnectivity;
        // Each helper is stopped before the next case starts one, so only one answers at a time.
        Stop(manager);
    }
    // The daemon is stopped only after the last helper.
    Stop(daemon);
}

}  // namespace
