#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Size of a file in bytes (64-bit, so files of 2 GiB and more are measured right), or -1 when
// its status cannot be read.
int64_t FileSize64(const std::string& path);

// Appends the whole content of `sourcePath` to the end of `targetPath`. The copy stays in the
// kernel and skips holes of a sparse source (they read as zeros either way), so joining large
// downloads costs little. Returns false when either file cannot be opened or the copy fails;
// a failed copy leaves the target at its old size. Neither name is followed when it is a
// symbolic link, and the target is opened as every file the installer writes (OpenOwnFile).
bool AppendFileContent(const std::string& targetPath, const std::string& sourcePath);

}  // namespace platform
