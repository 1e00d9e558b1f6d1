#include "app/entry_point.h"
#include "platform/debug_output.h"

int main() {
    platform::EnsureStandardStreams();
    return RunInstaller();
}
