#include "toolkit/automation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/sequence_checker.h"
#include "platform/file_system.h"
#include "platform/places.h"
#include "toolkit/window.h"

namespace toolkit::automation {

namespace {

// Main thread only, like the windows themselves.
// The registry and the file belong to the thread that runs the windows.
base::SequenceChecker& Sequence() {
    static base::SequenceChecker checker;
    return checker;
}

std::vector<SkinWindowBase*>& Windows() {
    static std::vector<SkinWindowBase*> windows;
    return windows;
}
bool g_pending = false;
std::string g_lastPath, g_lastWritten;

void AppendString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Layout pixels to screen pixels: a window of scale factor 2 covers twice as many pixels of
// the screen in each direction as its layout says, from a screen point twice as far out.
Rect ToScreen(const Rect& r, double scale) {
    if (scale == 1.0) return r;
    auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    return {at(r.left), at(r.top), at(r.right), at(r.bottom)};
}

void AppendRect(std::string& out, const Rect& r) {
    out += "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.Width()) + ", " +
           std::to_string(r.Height()) + "]";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

void Register(SkinWindowBase* window) {
    ZENTRAVO_CHECK_SEQUENCE(Sequence());
    auto& w = Windows();
    // A rewrite promised by a host whose windows are all gone may never come.
    if (w.empty()) g_pending = false;
    if (std::find(w.begin(), w.end(), window) == w.end()) w.push_back(window);
}

void Unregister(SkinWindowBase* window) {
    ZENTRAVO_CHECK_SEQUENCE(Sequence());
    auto& w = Windows();
    w.erase(std::remove(w.begin(), w.end(), window), w.end());
    if (w.empty()) g_pending = false;
    if (platform::GetEnv("ZENTRAVO_UI_DUMP")) WriteNow();
}

void MarkDirty(Host& host) {
    ZENTRAVO_CHECK_SEQUENCE(Sequence());
    if (g_pending || !platform::GetEnv("ZENTRAVO_UI_DUMP")) return;
    g_pending = true;
    host.Post([] {
        g_pending = false;
        WriteNow();
    });
}

std::string Snapshot() {
    ZENTRAVO_CHECK_SEQUENCE(Sequence());
    std::vector<SkinWindowBase*> order;
    for (SkinWindowBase* w : Windows()) {
        if (w->IsCreated() && !w->IsClosed()) order.push_back(w);
    }
    // Creation order, with running modal windows last (the innermost one at the very end).
    std::stable_partition(order.begin(), order.end(), [](SkinWindowBase* w) { return !w->IsModal(); });
    std::string out = "{\"windows\": [";
    bool firstWindow = true;
    for (SkinWindowBase* w : order) {
        w->EnsureLayout();
        if (!firstWindow) out += ", ";
        firstWindow = false;
        const Rect wr = w->GetWindowRect();
        const double scale = w->DeviceScale();
        out += "{\"layout\": ";
        AppendString(out, w->GetSkinFile());
        out += ", \"title\": ";
        AppendString(out, w->GetTitle());
        out += ", \"rect\": ";
        AppendRect(out, ToScreen(wr, scale));
        out += ", \"modal\": ";
        out += Bool(w->IsModal());
        out += ", \"shown\": ";
        out += Bool(w->IsShown());
        // Where the desktop tells no client where its windows are (Wayland), the rectangles
        // are in the window's own coordinates; whoever reads them must know which.
        out += ", \"coordinates\": ";
        out += w->HasScreenPosition() ? "\"screen\"" : "\"window\"";
        out += ", \"controls\": [";
        bool firstControl = true;
        if (w->GetRoot()) {
            w->GetRoot()->ForEach([&](Control& c) {
                if (c.GetName().empty() || !c.IsVisibleOnScreen()) return;
                if (!firstControl) out += ", ";
                firstControl = false;
                out += "{\"name\": ";
                AppendString(out, c.GetName());
                out += ", \"class\": ";
                AppendString(out, c.GetClass());
                out += ", \"text\": ";
                AppendString(out, c.GetText());
                out += ", \"rect\": ";
                AppendRect(out, ToScreen(c.GetPos().Offset(wr.left, wr.top), scale));
                out += ", \"visible\": true, \"enabled\": ";
                out += Bool(c.IsEnabled());
                auto* check = dynamic_cast<CheckBox*>(&c);
                out += ", \"selected\": ";
                out += Bool(check && check->IsSelected());
                auto* progress = dynamic_cast<Progress*>(&c);
                out += ", \"value\": " + std::to_string(progress ? progress->GetValue() : 0);
                auto* tab = dynamic_cast<TabLayout*>(&c);
                out += ", \"page\": " + std::to_string(tab ? tab->GetCurSel() : -1);
                out += "}";
            });
        }
        out += "]}";
    }
    out += "]}\n";
    return out;
}

bool WriteNow() {
    ZENTRAVO_CHECK_SEQUENCE(Sequence());
    const std::optional<std::string> path = platform::GetEnv("ZENTRAVO_UI_DUMP");
    if (!path || path->empty()) return true;
    std::string json = Snapshot();
    // Hover looks and frame animations change nothing the view shows: skip those rewrites.
    if (*path == g_lastPath && json == g_lastWritten && platform::FileExists(*path)) return true;
    if (!platform::WriteFileAtomically(*path, json)) return false;
    g_lastPath = *path;
    g_lastWritten = json;
    return true;
}

}  // namespace toolkit::automation
