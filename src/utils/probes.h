#pragma once
#include <cstdint>
#include <string>

#include "platform/network_state.h"

namespace Utils {

// Connectivity flags of the low field (the network list manager's values).
inline constexpr int kConnectivityDisconnected = 0;
inline constexpr int kConnectivityIpv4LocalNetwork = 0x20;
inline constexpr int kConnectivityIpv4Internet = 0x40;

// Whether the machine is online: the connectivity flags in bits 0-15, and in bits 16 and up
// 0 (connected, or no network manager could be asked), 1 (no connectivity at all) or
// 2 (some connectivity, but not to the internet).
int CheckNetwork();

// The same value for a given answer of the network manager.
int NetworkStatusFor(platform::NetworkConnectivity connectivity);

// The free space of a volume.
class HardDiskManager {
public:
    virtual ~HardDiskManager() = default;

    // Fills the three results for the volume holding `directory` (callers pass the drive
    // part of a path, its mount point here). False, with a log line, when it cannot be asked;
    // the results then keep their earlier values.
    bool CheckFreeSpace(const std::string& directory);

    uint64_t FreeBytesAvailable() const { return freeBytesAvailable_; }
    uint64_t TotalBytes() const { return totalBytes_; }
    uint64_t TotalFreeBytes() const { return totalFreeBytes_; }

private:
    uint64_t freeBytesAvailable_ = 0;
    uint64_t totalBytes_ = 0;
    uint64_t totalFreeBytes_ = 0;
};

}  // namespace Utils
