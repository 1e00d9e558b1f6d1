/*
 * Turns install progress samples into console text that the caller prints. ProgressPrinter keeps a
 * sliding window of recent download samples to estimate a transfer rate and the time left. For
 * each sample it decides whether anything should be printed. On a terminal it rewrites one line in
 * place; otherwise it prints a full line for each new tenth of progress. BreakLine, Redraw and
 * Finish manage that open line so other output can be interleaved, and after Finish every Update
 * returns nothing.
 */
#include "app/console_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace console {

const char* StageName(InstallStage stage) {
    switch (stage) {
        case InstallStage::Removing:
            return "removing the earlier version";
        case InstallStage::Downloading:
            return "downloading";
        case InstallStage::Installing:
            return "installing";
    }
    return "";
}

std::string FormatRate(double bytesPerSecond) {
    static const char* const kUnits[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    double value = std::max(0.0, bytesPerSecond);
    size_t unit = 0;
    // Divides by 1024 until the value is below 1024 or the unit is GiB: 1536000 B/s becomes 1500
    // KiB/s, then 1.46 MiB/s, with two decimals because it is below 10.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text,
                      value < 10    ? "%.2f %s"
                      : value < 100 ? "%.1f %s"
                                    : "%.0f %s",
                      value, kUnits[unit]);
    }
    return text;
}

std::string FormatDuration(double seconds) {
    // Rounds up to whole seconds and treats zero, negative or NaN as 0: 3725.2 becomes 3726,
    // printed as "1:02:06", and 95 prints as "1:35".
    const long long total = seconds > 0 ? static_cast<long long>(std::ceil(seconds)) : 0;
    char text[40];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

ProgressPrinter::ProgressPrinter(bool terminal, std::string prefix) : terminal_(terminal), prefix_(std::move(prefix)) {}

void ProgressPrinter::Remember(const ProgressSample& sample) {
    if (sample.stage != InstallStage::Downloading) {
        recent_.clear();
        return;
    }
    // A download that went backwards started again (another attempt): its history no
    // longer says anything about the rate.
    if (!recent_.empty() && sample.stageFraction < recent_.back().stageFraction) recent_.clear();
    recent_.push_back(sample);
    while (recent_.size() > 2 && sample.seconds - recent_[1].seconds >= kRateWindowSeconds) recent_.pop_front();
}

double ProgressPrinter::BytesPerSecond() const {
    // -1 means unknown, and Describe shows a rate only when it is not negative. Because the last
    // sample has a size, the scan below stops at or before it.
    if (recent_.size() < 2 || recent_.back().bytesOnDisk < 0) return -1;
    // The first samples of a download may come before its file exists.
    auto first = recent_.begin();
    while (first != recent_.end() && first->bytesOnDisk < 0) ++first;
    const ProgressSample& last = recent_.back();
    const double span = last.seconds - first->seconds;
    if (span < 0.5) return -1;
    return static_cast<double>(std::max<int64_t>(0, last.bytesOnDisk - first->bytesOnDisk)) / span;
}

double ProgressPrinter::SecondsLeft() const {
    if (recent_.size() < 2) return -1;
    const ProgressSample& first = recent_.front();
    const ProgressSample& last = recent_.back();
    const double span = last.seconds - first.seconds;
    const double done = last.stageFraction - first.stageFraction;
    if (span < 0.5 || done <= 0) return -1;
    // The remaining fraction times the seconds per fraction: going from 0.2 to 0.4 in 10 s leaves
    // 0.6 × 10 / 0.2 = 30 s.
    return std::max(0.0, 1.0 - last.stageFraction) * span / done;
}

std::string ProgressPrinter::Bar(int percent) const {
    const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
}

std::string ProgressPrinter::Describe(const ProgressSample& sample) const {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(sample.percent, 0, 100));
    std::string text = std::string(StageName(sample.stage)) + " " + Bar(sample.percent) + " " + percent;
    if (sample.stage == InstallStage::Downloading) {
        const double rate = BytesPerSecond();
        const double left = SecondsLeft();
        if (rate >= 0) text += "  " + FormatRate(rate);
        if (left >= 0) text += "  " + FormatDuration(left) + " left";
    }
    return text;
}

std::string ProgressPrinter::Update(const ProgressSample& sample) {
    if (finished_) return {};
    Remember(sample);
    const bool stageChanged = !haveLast_ || sample.stage != last_.stage;
    const bool percentChanged = !haveLast_ || sample.percent != last_.percent;
    haveLast_ = true;
    last_ = sample;

    if (!terminal_) {
        const int decile = std::clamp(sample.percent, 0, 100) / 10;
        // Without a terminal, a line is printed only when the stage changes or the percent reaches
        // a decile above any printed before.
        if (!stageChanged && decile <= lastDecile_) return {};
        lastDecile_ = std::max(lastDecile_, decile);
        return prefix_ + Describe(sample) + "\n";
    }
    // On a terminal, an unchanged stage and percent is redrawn at most once every kRedrawSeconds,
    // so the rate and time left still refresh.
    if (!stageChanged && !percentChanged && sample.seconds - lastDrawn_ < kRedrawSeconds) return {};
    const std::string text = Describe(sample);
    if (text == lastText_ && lineOpen_) return {};
    lastDrawn_ = sample.seconds;
    lastText_ = text;
    lineOpen_ = true;
    // Back to the start of the line, the new text, and the rest of the old one erased.
    return "\r" + prefix_ + text + "\x1b[K";
}

// Clears the open line so other text starts on a clean line; Redraw can put the last text back
// afterwards.
std::string ProgressPrinter::BreakLine() {
    if (!lineOpen_) return {};
    lineOpen_ = false;
    return "\r\x1b[K";
}

std::string ProgressPrinter::Finish() {
    finished_ = true;
    if (!lineOpen_) return {};
    lineOpen_ = false;
    return "\n";
}

std::string ProgressPrinter::Redraw() {
    if (!terminal_ || !haveLast_ || lineOpen_ || finished_) return {};
    lineOpen_ = true;
    return "\r" + prefix_ + lastText_ + "\x1b[K";
}

}  // namespace console
