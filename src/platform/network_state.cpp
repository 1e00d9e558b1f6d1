#include "platform/network_state.h"

#include <cstdint>

#ifdef ZENTRAVO_HAVE_SYSTEMD
#include <systemd/sd-bus.h>
#endif

namespace platform {

NetworkConnectivity QueryNetworkConnectivity() {
#ifdef ZENTRAVO_HAVE_SYSTEMD
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return NetworkConnectivity::Unreachable;
    // A manager that hangs must not hold up the installer for sd-bus's default 25 seconds.
    sd_bus_set_method_call_timeout(bus, 5 * 1000 * 1000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t value = 0;
    const int r = sd_bus_get_property_trivial(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                              "org.freedesktop.NetworkManager", "Connectivity", &error, 'u', &value);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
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
#else
    return NetworkConnectivity::Unreachable;
#endif
}

}  // namespace platform
