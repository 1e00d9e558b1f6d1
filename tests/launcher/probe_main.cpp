// The program packed behind the launcher in the tests: it says what it was given, one line
// each, so that a test can tell that it ran and how.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) std::printf("arg=%s\n", argv[k]);
    const char* setupFile = std::getenv("ZENTRAVO_SETUP_FILE");
    std::printf("setup-file=%s\n", setupFile ? setupFile : "");
    return 7;
}
