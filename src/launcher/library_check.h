#pragma once
#include <string>
#include <vector>

namespace launcher {

// What the system's dynamic loader says of the installer before it runs: every library
// found and new enough, or what is missing. A program that cannot start would otherwise
// leave the user with the loader's own message.
struct LibraryVerdict {
    enum class Kind { Ready, MissingLibraries, GlibcTooOld, Unknown };
    Kind kind = Kind::Ready;
    std::vector<std::string> missing;  // sonames not found
    std::string detail;                // the loader's first complaint, for Unknown
};

// The program interpreter named in the ELF file `path` ("/lib64/ld-linux-x86-64.so.2"), or
// empty when it has none or cannot be read.
std::string ProgramInterpreter(const std::string& path);

// Reads what the loader said in its tracing mode (LD_TRACE_LOADED_OBJECTS=1 <interpreter>
// <program>), and its exit status.
LibraryVerdict ClassifyLoaderReport(const std::string& report, int status);

// Runs the loader in its tracing mode on `program` (nothing of the program runs) and classifies it.
// An interpreter that does not exist means no glibc, as for one too old.
LibraryVerdict CheckLibraries(const std::string& program);

// True when a missing soname belongs to the desktop's GTK 3 stack.
bool IsGtkStackLibrary(const std::string& soname);

}  // namespace launcher
