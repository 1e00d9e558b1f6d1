/*
 * Turns the platform's connectivity answer into a packed status word, and reads a volume's sizes
 * into a HardDiskManager. CheckNetwork asks the platform once, packs the answer through
 * NetworkStatusFor, logs according to the code in the high half, and returns the same word.
 * CheckFreeSpace overwrites its three stored sizes only after a successful query.
 */
#include "utils/probes.h"

#include "base/debug_log.h"
#include "platform/disk_space.h"

namespace Utils {

int NetworkStatusFor(platform::NetworkConnectivity connectivity) {
    using platform::NetworkConnectivity;
    int flags = kConnectivityDisconnected;
    int status = 0;
    switch (connectivity) {
        case NetworkConnectivity::Unreachable:
        case NetworkConnectivity::Unknown:
            // Like a network list manager that cannot be created: nothing to hold the user back.
            return 0;
        case NetworkConnectivity::None:
            status = 1;
            break;
        case NetworkConnectivity::Portal:
        case NetworkConnectivity::Limited:
            flags = kConnectivityIpv4LocalNetwork;
            status = 2;
            break;
        case NetworkConnectivity::Full:
            flags = kConnectivityIpv4Internet;
            break;
    }
    // Worked values: None gives 0 | 1<<16 = 0x10000, Limited gives 0x20 | 0x20000 = 0x20020, and
    // Full gives 0x40 with a high half of 0.
    return flags | (status << 16);
}

int CheckNetwork() {
    const int result = NetworkStatusFor(platform::QueryNetworkConnectivity());
    // The shifts read back the code that NetworkStatusFor packed above bit 16.
    const int flags = result & 0xFFFF;
    // Code 1 comes only from None, whose flags stay kConnectivityDisconnected, so this always logs
    // 0.
    if ((result >> 16) == 1) MV_LOG("GetConnectivity %d", flags);
    if ((result >> 16) == 2) MV_LOG("get_IsConnectedToInternet:%d", 0);
    return result;
}

bool HardDiskManager::CheckFreeSpace(const std::string& directory) {
    platform::DiskSpace space;
    long code = 0;
    if (!platform::QueryDiskSpace(directory, space, code)) {
        MV_LOG("HardDiskManager::CheckFreeSpace FAIL code=%ld\r\n", code);
        return false;
    }
    freeBytesAvailable_ = space.availableToUser;
    totalBytes_ = space.total;
    totalFreeBytes_ = space.totalFree;
    return true;
}

}  // namespace Utils
