#pragma once
#include <string>
#include <string_view>
#include <vector>

// The analytics library's own short diagnostic lines. Errors go to the standard error
// stream, one whole line per call; debugger lines go to the debugger channel. A test can
// watch both with a DiagnosticsCapture.
namespace usage_analytics {

void ReportError(std::string_view text);
void ReportDebug(std::string_view text);

// While an object of this class lives, every line is also kept here (in any thread).
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<std::string> Errors() const;
    std::vector<std::string> DebugLines() const;
    bool HasError(std::string_view text) const;
    bool HasDebugLine(std::string_view text) const;
    void Clear();
};

}  // namespace usage_analytics
