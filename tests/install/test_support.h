#pragma once
// Helpers shared by the install tests: the scripted stand-in programs and a thread-safe
// recorder of status reports.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace testsupport {

// The stand-ins built from tests/fixtures/standin_child.cpp.
std::string StandinPackagePath();
std::string StandinUninstallerPath();

// Gives a stand-in role ("package" or "uninstaller") a script (one command per line) and
// returns the file where it will record its argument vector. Both are in the stand-ins'
// folder of a runtime folder in `dir`, which becomes XDG_RUNTIME_DIR through `env` (so it
// goes with it): programs the installer starts get that variable.
std::string ScriptStandin(const std::string& role, const TempDir& dir, const std::vector<std::string>& commands,
                          ScopedEnv& env);
// The argument vector a stand-in recorded.
std::vector<std::string> RecordedArgv(const std::string& recordFile);

struct Report {
    int code;
    double value;
    std::string text;
    bool operator==(const Report& o) const { return code == o.code && value == o.value && text == o.text; }
};
void PrintTo(const Report& r, std::ostream* os);

// Collects reports from any thread; waits for a code to arrive.
class Recorder {
public:
    void operator()(int code, double value, const std::string& text);
    std::vector<Report> Reports() const;
    std::vector<int> Codes() const;
    // Waits (up to `seconds`) until a report with one of the codes has arrived.
    bool WaitFor(std::initializer_list<int> codes, double seconds = 20.0) const;
    // Forgets every report, for the next case of a table.
    void Clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Report> reports_;
};

}  // namespace testsupport
