#include "test_support.h"

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string StandinPackagePath() { return std::string(ZENTRAVO_STANDIN_DIR) + "/standin_package"; }
std::string StandinUninstallerPath() { return std::string(ZENTRAVO_STANDIN_DIR) + "/standin_uninstaller"; }

std::string ScriptStandin(const std::string& role, const TempDir& dir, const std::vector<std::string>& commands,
                          ScopedEnv& env) {
    std::string script;
    for (const auto& c : commands) script += c + "\n";
    const std::string runtime = dir / "runtime";
    const std::string folder = runtime + "/zentravo-standin";
    std::filesystem::create_directories(folder);
    // The mode is replaced with owner-only access (0700), whatever it was when the folder was
    // created.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    WriteFile(folder + "/standin-" + role + ".script", script);
    const std::string argvPath = folder + "/standin-" + role + ".argv";
    // A record of an earlier run of the same role must not pass for this run's.
    std::filesystem::remove(argvPath);
    env.Set("XDG_RUNTIME_DIR", runtime);
    return argvPath;
}

std::vector<std::string> RecordedArgv(const std::string& recordFile) {
    // One NUL-ended argument after the other.
    const std::string record = ReadFile(recordFile);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < record.size()) {
        const size_t end = record.find('\0', start);
        // A final argument without its NUL is dropped, so the record "a\0b" yields only "a".
        if (end == std::string::npos) break;
        out.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void PrintTo(const Report& r, std::ostream* os) {
    *os << "{" << r.code << ", " << r.value << ", \"" << r.text << "\"}";
}

void Recorder::operator()(int code, double value, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({code, value, text});
    // Every waiting WaitFor wakes and rescans the whole list, not just the new report.
    cv_.notify_all();
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
}

std::vector<Report> Recorder::Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<int> Recorder::Codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> codes;
    for (const auto& r : reports_) codes.push_back(r.code);
    return codes;
}

bool Recorder::WaitFor(std::initializer_list<int> codes, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before the first sleep, so a code that arrived earlier returns true
    // at once; false means the time ran out with none of the codes seen.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        for (const auto& r : reports_) {
            for (int c : codes) {
                if (r.code == c) return true;
            }
        }
        return false;
    });
}

}  // namespace testsupport
