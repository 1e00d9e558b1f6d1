/*
 * Converts download and installation progress into the bar's whole percent and the label's text.
 * Every function here takes the same scale: the download fills that share of the bar and the
 * installation fills the rest.
 */
#include "ui/install_progress.h"

#include <algorithm>

#include "platform/text.h"

namespace ui {

int DownloadPercent(double fraction, double scale) { return static_cast<int>(fraction * scale * 100); }

int InstallEstimate::Advance(double reportedFraction, double scale) {
    estimate_ = std::min(estimate_ + kStep, kCap);
    estimate_ = std::max(estimate_, reportedFraction);
    // For example, with scale 0.7 and a first report of 0.05, the estimate rises from 0 to 0.15
    // and the bar shows int((0.3 × 0.15 + 0.7) × 100) = 74.
    return static_cast<int>(((1 - scale) * estimate_ + scale) * 100);
}

std::string ProgressText(const std::string& format, int percent, double downloadSeconds) {
    const std::string& pattern = !format.empty()                           ? format
                                 : downloadSeconds > kPatienceAfterSeconds ? std::string(kProgressPatienceFormat)
                                                                           : std::string(kProgressWaitFormat);
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' at the end of the pattern, or before any other character, is copied as written.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            text += std::to_string(percent);
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return platform::CutToChars(text, kProgressTextLimit);
}

}  // namespace ui
