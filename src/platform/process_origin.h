#pragma once
#include <optional>
#include <string>
#include <vector>

// What the process was started as: its argument vector, and the file the user started. Taken
// once from main before any thread exists. /proc can be missing (some containers and
// chroots), and the shipped file runs the installer from the user's cache folder while its
// settings file lies beside the file the user downloaded.
namespace platform {

// The name of the variable through which the shipped file's front passes its own path.
inline constexpr const char* kSetupFileVariable = "ZENTRAVO_SETUP_FILE";

// Keeps main's arguments, and takes kSetupFileVariable out of the environment (so that no
// child inherits it), keeping its value when it names a regular file by an absolute path.
// A later call captures anew.
void CaptureProcessOrigin(int argc, char** argv);

// main's arguments, when CaptureProcessOrigin was called.
std::optional<std::vector<std::string>> CapturedArguments();

// The file the user started, when the shipped file's front passed one.
std::optional<std::string> CapturedSetupFile();

}  // namespace platform
