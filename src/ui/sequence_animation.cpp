/*
 * Turns layout attributes into animation settings and steps frame numbers one tick at a time. Each
 * frame's picture name comes from a printf-style format, used only after a check that it holds
 * exactly one integer conversion.
 */
#include "ui/sequence_animation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace ui {

namespace {

constexpr size_t kMaxFrameName = 260;

bool ParseBoolAttribute(const std::string& value) { return value != "false"; }

// Base-10 integer as the C library reads it (leading blanks, sign, digits; 0 when none).
int ParseIntAttribute(const std::string& value) {
    const long v = std::strtol(value.c_str(), nullptr, 10);
    // Clamping to a billion either way keeps the cast to int exact where long is wider than int.
    if (v > 1000000000L) return 1000000000;
    if (v < -1000000000L) return -1000000000;
    return static_cast<int>(v);
}

}  // namespace

std::optional<std::string> FormatFrameName(const std::string& format, int number) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // Steps past the '%': a doubled "%%" counts as no conversion, and a lone '%' at the end
        // reaches the size check below and is refused.
        ++i;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        }
        if (i >= format.size() || !std::strchr("diouxX", format[i])) return std::nullopt;
        ++conversions;
    }
    // Example: "bg%.3d.png" with number 7 gives "bg007.png", while "bg.png" or "%d_%d.png" gives
    // nullopt.
    if (conversions != 1) return std::nullopt;
    char buffer[4 * kMaxFrameName + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), number);
#pragma GCC diagnostic pop
    if (n < 0) return std::nullopt;
    // strlen is used rather than n, because n is the untruncated length and can exceed what the
    // buffer holds.
    return platform::CutToChars(std::string_view(buffer, std::strlen(buffer)), kMaxFrameName);
}

SequenceAnimation::Step SequenceAnimation::Advance() {
    Step step;
    if (frameFormat.empty() || frameCount <= 0) return step;
    const unsigned n = static_cast<unsigned>(frameCount);
    // With frameCount 3 and round set, frames 0, 1 and 2 show, the turn sets nextFrame to 1, frame
    // 1 shows, and at nextFrame 0 the direction flips, giving 0, 1, 2, 1, 0, 1, 2 and so on.
    if (forward && nextFrame >= n) {
        if (round) {
            forward = false;
            // With a single frame there is no frame n-2 to turn back to; frame 0 stays.
            nextFrame = n >= 2 ? n - 2 : 0;
        } else {
            nextFrame = 0;
            if (!loop) {
                step.stopTimer = true;
                return step;
            }
        }
    }
    if (!forward && nextFrame == 0) {
        if (round) forward = true;
        nextFrame = 0;
        // Without loop, a back-and-forth run stops here on returning to 0, so frame 0 does not
        // show again; a forward-only run stops above, at the tick after its last frame.
        if (!loop) {
            step.stopTimer = true;
            return step;
        }
    }
    step.frame = FormatFrameName(frameFormat, static_cast<int>(nextFrame));
    if (forward) ++nextFrame;
    else --nextFrame;
    return step;
}

bool SequenceAnimation::SetAttribute(const std::string& name, const std::string& value) {
    using platform::EqualsIgnoreCase;
    if (name == "sequencebkimage") frameFormat = value;
    else if (EqualsIgnoreCase(name, "sequencecount")) frameCount = ParseIntAttribute(value);
    else if (EqualsIgnoreCase(name, "sequencespan")) frameSpan = ParseIntAttribute(value);
    else if (EqualsIgnoreCase(name, "sequenceloop")) loop = ParseBoolAttribute(value);
    else if (EqualsIgnoreCase(name, "autostart")) autoStart = ParseBoolAttribute(value);
    else if (EqualsIgnoreCase(name, "sequenceround")) round = ParseBoolAttribute(value);
    else return false;
    return true;
}

}  // namespace ui
