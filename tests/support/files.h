#pragma once
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// Writes a whole file (replacing what was there) and gives it `mode`.
inline void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod(path.c_str(), mode);
}

// A whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
