#pragma once
#include <string>

namespace launcher {

// The libraries are checked once per unpacked program and again only when what the system's
// loader would find may have changed: the stamp is the identity of the loader's cache
// (/etc/ld.so.cache, rewritten whenever a package adds or removes a library) and the
// LD_LIBRARY_PATH of the run.
std::string CurrentLibraryStamp();
bool StampMatches(const std::string& folder, const std::string& stamp);
void WriteStamp(const std::string& folder, const std::string& stamp);

}  // namespace launcher
