/*
 * Opens libsystemd at run time and fills a table of function pointers. Systemd caches the outcome
 * in a function-local static, so loading runs once, even when the first calls are concurrent.
 */
#include "platform/systemd_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function*& slot) {
    slot = reinterpret_cast<Function*>(dlsym(library, name));
    return slot != nullptr;
}

const SystemdLibrary* Load() {
    // The library stays loaded for the life of the process; its sonames have been stable
    // since libsystemd was first split out.
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // The table is static, so the returned pointer stays valid for the whole process; it is
    // returned only when every slot resolved.
    static SystemdLibrary calls;
    // The && chain stops at the first missing symbol, and any miss makes the whole table
    // unavailable. The library handle is never closed.
    const bool complete = Resolve(library, "sd_seat_get_active", calls.sd_seat_get_active) &&
                          Resolve(library, "sd_bus_open_system", calls.sd_bus_open_system) &&
                          Resolve(library, "sd_bus_set_method_call_timeout", calls.sd_bus_set_method_call_timeout) &&
                          Resolve(library, "sd_bus_get_property_trivial", calls.sd_bus_get_property_trivial) &&
                          Resolve(library, "sd_bus_error_free", calls.sd_bus_error_free) &&
                          Resolve(library, "sd_bus_flush_close_unref", calls.sd_bus_flush_close_unref);
    return complete ? &calls : nullptr;
}

}  // namespace

const SystemdLibrary* Systemd() {
    static const SystemdLibrary* const loaded = Load();
    return loaded;
}

}  // namespace platform
