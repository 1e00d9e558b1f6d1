#pragma once
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>

// libsystemd, loaded when first needed rather than linked: the shipped installer must start
// on a desktop without it (some distributions have no systemd), and what it is used for, the
// console user and the network manager's verdict, has a fall-back of its own.
//
// Only the calls the installer makes are resolved; the types are libsystemd's own.

namespace platform {

struct SystemdLibrary {
    int (*sd_seat_get_active)(const char* seat, char** session, uid_t* uid) = nullptr;
    int (*sd_bus_open_system)(sd_bus** bus) = nullptr;
    int (*sd_bus_set_method_call_timeout)(sd_bus* bus, uint64_t usec) = nullptr;
    int (*sd_bus_get_property_trivial)(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                       const char* member, sd_bus_error* error, char type, void* ret) = nullptr;
    void (*sd_bus_error_free)(sd_bus_error* error) = nullptr;
    sd_bus* (*sd_bus_flush_close_unref)(sd_bus* bus) = nullptr;
};

// The library with every call resolved, or nullptr when it is absent or lacks one of them.
// Loaded once per process; thread-safe.
const SystemdLibrary* Systemd();

}  // namespace platform
