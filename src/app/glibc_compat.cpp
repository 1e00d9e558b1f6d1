// The C++ runtime linked into the shipped program was built against a newer C library than
// the oldest the program supports (glibc 2.34), and asks it for two newer functions:
// _dl_find_object (2.35), where the unwinder finds the unwind tables of a code address, and
// arc4random (2.36), behind std::random_device. The program answers both itself, from calls
// every glibc has. They are built into a static library of their own, linked whole, so that
// the link keeps these definitions local to the program: the C library's own copies stay what
// every shared library sees.
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace {

struct Lookup {
    uintptr_t pc;
    dl_find_object* result;
    bool found;
};

int VisitObject(dl_phdr_info* info, size_t, void* data) {
    auto* lookup = static_cast<Lookup*>(data);
    uintptr_t start = UINTPTR_MAX, end = 0;
    const void* unwindTables = nullptr;
    bool contains = false;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[k];
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            if (begin < start) start = begin;
            if (begin + segment.p_memsz > end) end = begin + segment.p_memsz;
            if (lookup->pc >= begin && lookup->pc < begin + segment.p_memsz) contains = true;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            unwindTables = reinterpret_cast<const void*>(begin);
        }
    }
    if (!contains) return 0;
    lookup->result->dlfo_flags = 0;
    lookup->result->dlfo_map_start = reinterpret_cast<void*>(start);
    lookup->result->dlfo_map_end = reinterpret_cast<void*>(end);
    lookup->result->dlfo_link_map = nullptr;
    lookup->result->dlfo_eh_frame = const_cast<void*>(unwindTables);
    lookup->found = true;
    return 1;
}

}  // namespace

extern "C" int _dl_find_object(void* pc, dl_find_object* result) noexcept {
    Lookup lookup{reinterpret_cast<uintptr_t>(pc), result, false};
    dl_iterate_phdr(&VisitObject, &lookup);
    return lookup.found ? 0 : -1;
}

extern "C" uint32_t arc4random() noexcept {
    uint32_t value = 0;
    size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return value;
}
