#pragma once

namespace platform {

// What the system's network manager says about the way to the internet.
enum class NetworkConnectivity {
    Unreachable,  // no network manager answers (no system bus, no NetworkManager)
    Unknown,      // the manager answers but has not checked
    None,         // no network at all
    Portal,       // behind a captive portal
    Limited,      // a local network without internet access
    Full,         // the internet is reachable
};

// Asks NetworkManager over the system D-Bus (the address in DBUS_SYSTEM_BUS_ADDRESS when set).
NetworkConnectivity QueryNetworkConnectivity();

}  // namespace platform
