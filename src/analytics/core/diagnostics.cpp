/*
 * Both report functions write the text plus a newline through platform::DebugOutput. While a
 * DiagnosticsCapture exists, they also append the bare text to its error or debug list under one
 * mutex. The capture sits behind a single global pointer, so constructing a second capture
 * discards the first one's lines, and destroying either stops capturing for both. The query
 * methods copy the lists under the lock, so callers search a snapshot that later reports do not
 * change.
 */
#include "analytics/core/diagnostics.h"

#include <algorithm>
#include <mutex>

#include "platform/debug_output.h"

namespace usage_analytics {
namespace {

struct Captured {
    std::vector<std::string> errors;
    std::vector<std::string> debug;
};

std::mutex g_captureMutex;
// Null while no capture exists; read and replaced only under g_captureMutex.
Captured* g_capture = nullptr;

}  // namespace

void ReportError(std::string_view text) {
    std::string line(text);
    line += '\n';
    platform::DebugOutput(line);
    std::lock_guard lock(g_captureMutex);
    if (g_capture) g_capture->errors.emplace_back(text);
}

void ReportDebug(std::string_view text) {
    std::string line(text);
    line += '\n';
    platform::DebugOutput(line);
    std::lock_guard lock(g_captureMutex);
    if (g_capture) g_capture->debug.emplace_back(text);
}

DiagnosticsCapture::DiagnosticsCapture() {
    std::lock_guard lock(g_captureMutex);
    delete g_capture;
    g_capture = new Captured;
}

DiagnosticsCapture::~DiagnosticsCapture() {
    std::lock_guard lock(g_captureMutex);
    delete g_capture;
    g_capture = nullptr;
}

std::vector<std::string> DiagnosticsCapture::Errors() const {
    std::lock_guard lock(g_captureMutex);
    return g_capture ? g_capture->errors : std::vector<std::string>{};
}

std::vector<std::string> DiagnosticsCapture::DebugLines() const {
    std::lock_guard lock(g_captureMutex);
    return g_capture ? g_capture->debug : std::vector<std::string>{};
}

// Matches whole stored lines exactly, and stored lines lack the newline that DebugOutput was
// given, so HasError("x") finds a ReportError("x") call.
bool DiagnosticsCapture::HasError(std::string_view text) const {
    const auto all = Errors();
    return std::find(all.begin(), all.end(), text) != all.end();
}

bool DiagnosticsCapture::HasDebugLine(std::string_view text) const {
    const auto all = DebugLines();
    return std::find(all.begin(), all.end(), text) != all.end();
}

void DiagnosticsCapture::Clear() {
    std::lock_guard lock(g_captureMutex);
    if (g_capture) *g_capture = Captured{};
}

}  // namespace usage_analytics
