#include "app/entry_point.h"
#include "platform/debug_output.h"
#include "platform/quiet_write.h"

int main() {
    platform::EnsureStandardStreams();
    platform::IgnoreBrokenPipeSignal();
    return RunInstaller();
}
