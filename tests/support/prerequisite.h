#pragma once
#include <cstdlib>
#include <cstring>

// A test whose prerequisite (a display server, a message bus, a compositor) is missing is
// skipped on a developer's machine, but fails under CI, where the set-up script installs
// every prerequisite: a skip there would let the label pass with the test never run.
#define ZENTRAVO_REQUIRE_PREREQUISITE(ok, what)                               \
    do {                                                                      \
        if (!(ok)) {                                                          \
            const char* ci = std::getenv("CI");                               \
            if (ci && *ci && std::strcmp(ci, "false") != 0) FAIL() << (what); \
            GTEST_SKIP() << (what);                                           \
        }                                                                     \
    } while (false)
