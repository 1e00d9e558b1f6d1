#include "app/entry_point.h"
#include "platform/debug_output.h"
#include "platform/quiet_write.h"
#include "platform/termination_signals.h"

int main() {
    // Before any thread exists, so that every thread inherits the blocked set.
    platform::termination_signals::Block();
    platform::EnsureStandardStreams();
    platform::IgnoreBrokenPipeSignal();
    return RunInstaller();
}
