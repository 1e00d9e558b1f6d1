#pragma once
#include <cstddef>

namespace platform {

// Writes the whole buffer to a descriptor, retrying after interruptions and partial writes.
// A reader that has gone away makes the write fail with EPIPE instead of ending the process
// by SIGPIPE: the broken-pipe signal is held back for the calling thread during the write,
// and one that the write raised is taken back before it is let through again. A diagnostic
// or status line must never cost the run. True when every byte was written.
bool WriteWithoutBrokenPipeSignal(int fd, const void* data, size_t size);

// Ignores SIGPIPE for the whole process, so that a peer that closes a socket or a pipe
// (a transfer, a child's pipe) gives EPIPE to the writer instead of ending the process.
// Called first thing at start by the programs of this system.
void IgnoreBrokenPipeSignal();

// The process's standard output and standard error.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// True when the descriptor is a terminal (progress can then be redrawn in place).
bool IsTerminal(int fd);

}  // namespace platform
