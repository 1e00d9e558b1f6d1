#pragma once
#include <functional>

namespace platform {

// SIGTERM, SIGINT and SIGHUP (a logout) as ordinary events instead of an abrupt end.
// Block() must run on the main thread before any other thread exists, so that every
// thread inherits the blocked set and none is interrupted; children get a clean mask when
// they are spawned. Watch() then starts one thread that waits for the signals and calls
// `onSignal` with the signal number on that thread, once per signal received; the caller
// posts it wherever it belongs. Stop() ends the watcher (idempotent; the destructor of the
// process-wide watcher calls it).
namespace termination_signals {

void Block();
void Watch(std::function<void(int signalNumber)> onSignal);
void Stop();

}  // namespace termination_signals
}  // namespace platform
