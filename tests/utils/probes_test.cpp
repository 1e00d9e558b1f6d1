/*
 * Checks the probes: that each NetworkConnectivity value maps to the expected CheckNetwork result,
 * that an unreachable system bus counts as 0, and that HardDiskManager and MountPointOf report
 * sizes and mount points for a temporary folder.
 */
#include "utils/probes.h"

#include <gtest/gtest.h>

#include "platform/disk_space.h"
#include "support/temp_dir.h"

using platform::NetworkConnectivity;

namespace {

TEST(CheckNetwork, ConnectivityMapsToFlagsAndStatus) {
    struct Case {
        NetworkConnectivity in;
        int expected;
    };
    // Unreachable and Unknown both give 0, the same result as a missing bus, while Portal and
    // Limited share one value.
    const Case cases[] = {
        {NetworkConnectivity::Unreachable, 0},          {NetworkConnectivity::Unknown, 0},
        {NetworkConnectivity::None, 1 << 16},           {NetworkConnectivity::Portal, 0x20 | 2 << 16},
        {NetworkConnectivity::Limited, 0x20 | 2 << 16}, {NetworkConnectivity::Full, 0x40},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::NetworkStatusFor(c.in), c.expected) << static_cast<int>(c.in);
}

TEST(CheckNetwork, NoSystemBusCountsAsConnected) {
    testsupport::TempDir dir;
    // The address names a socket path inside an empty fresh folder, so nothing listens there and
    // the connection fails.
    testsupport::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "none"));
    EXPECT_EQ(platform::QueryNetworkConnectivity(), NetworkConnectivity::Unreachable);
    EXPECT_EQ(Utils::CheckNetwork(), 0);
}

TEST(HardDiskManager, FillsResultsOrKeepsThem) {
    testsupport::TempDir dir;
    Utils::HardDiskManager disk;
    EXPECT_EQ(disk.FreeBytesAvailable(), 0u);
    ASSERT_TRUE(disk.CheckFreeSpace(dir.path()));
    EXPECT_GT(disk.TotalBytes(), 0u);
    EXPECT_GE(disk.TotalBytes(), disk.TotalFreeBytes());
    EXPECT_GE(disk.TotalFreeBytes(), disk.FreeBytesAvailable());
    const uint64_t total = disk.TotalBytes();
    // A failed check must leave the figures from the earlier successful call, which is why
    // TotalBytes is compared with the value saved before.
    EXPECT_FALSE(disk.CheckFreeSpace(dir / "no/such/drive"));
    EXPECT_FALSE(disk.CheckFreeSpace(""));
    EXPECT_EQ(disk.TotalBytes(), total);
}

TEST(HardDiskManager, DrivePartIsTheMountPoint) {
    testsupport::TempDir dir;
    EXPECT_EQ(platform::MountPointOf("/"), "/");
    EXPECT_EQ(platform::MountPointOf("/proc/self/status"), "/proc");
    // A path whose tail does not exist yet resolves to the mount point of its nearest existing
    // part.
    EXPECT_EQ(platform::MountPointOf(dir / "not/yet/__Package_Zentravo.exe"), platform::MountPointOf(dir.path()));
    // A relative path has no mount point and gives an empty string.
    EXPECT_EQ(platform::MountPointOf("relative/path"), "");
}

}  // namespace
