#include "app/entry_point.h"
#include "platform/debug_output.h"
#include "platform/process_origin.h"
#include "platform/quiet_write.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv) {
    // Before any thread exists: the environment is changed here, and every thread inherits
    // the blocked set.
    platform::CaptureProcessOrigin(argc, argv);
    platform::termination_signals::Block();
    platform::EnsureStandardStreams();
    platform::IgnoreBrokenPipeSignal();
    return RunInstaller();
}
