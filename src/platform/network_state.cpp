#include "platform/network_state.h"

#include <systemd/sd-bus.h>

#include <cstdint>

#include "platform/systemd_library.h"

namespace platform {

NetworkConnectivity QueryNetworkConnectivity() {
    // Without libsystemd there is no way to ask the manager: as for a manager that is down.
    const SystemdLibrary* systemd = Systemd();
    if (!systemd) return NetworkConnectivity::Unreachable;
    sd_bus* bus = nullptr;
    if (systemd->sd_bus_open_system(&bus) < 0) return NetworkConnectivity::Unreachable;
    // A manager that hangs must not hold up the installer for sd-bus's default 25 seconds.
    systemd->sd_bus_set_method_call_timeout(bus, 5 * 1000 * 1000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t value = 0;
    const int r =
        systemd->sd_bus_get_property_trivial(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                             "org.freedesktop.NetworkManager", "Connectivity", &error, 'u', &value);
    systemd->sd_bus_error_free(&error);
    systemd->sd_bus_flush_close_unref(bus);
    if (r < 0) return NetworkConnectivity::Unreachable;
    switch (value) {
        case 1:
            return NetworkConnectivity::None;
        case 2:
            return NetworkConnectivity::Portal;
        case 3:
            return NetworkConnectivity::Limited;
        case 4:
            return NetworkConnectivity::Full;
        default:
            return NetworkConnectivity::Unknown;
    }
}

}  // namespace platform
