#pragma once
#include <cstddef>
#include <string_view>

// ZENTRAVO_EMBED_FILE(name, path) places the file at `path` (a string literal, known at build
// time) in the program's read-only data, between the symbols name_begin and name_end, and
// declares them. The symbols stay hidden, so nothing outside the program sees them.
// clang-format off
#define ZENTRAVO_EMBED_FILE(name, path)                               \
    asm(".section .rodata." #name ",\"a\",@progbits\n"                \
        ".balign 16\n"                                                \
        ".globl " #name "_begin\n"                                    \
        ".hidden " #name "_begin\n"                                   \
        ".type " #name "_begin, @object\n" #name "_begin:\n"          \
        ".incbin \"" path "\"\n"                                      \
        ".globl " #name "_end\n"                                      \
        ".hidden " #name "_end\n"                                     \
        ".type " #name "_end, @object\n" #name "_end:\n"              \
        ".previous\n");                                               \
    extern "C" const char name##_begin[];                             \
    extern "C" const char name##_end[]
// clang-format on

namespace base {

// The bytes between two symbols of ZENTRAVO_EMBED_FILE.
inline std::string_view EmbeddedBytes(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace base
