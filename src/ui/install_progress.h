#pragma once
#include <string>

// The arithmetic behind the progress page: the download fills the first `scale` share of
// the bar, the installation the rest.
namespace ui {

// Whole percent shown for a download at `fraction` (0..1).
int DownloadPercent(double fraction, double scale);

// The installation reports progress rarely and unevenly, so each report moves a smoothed
// estimate forwards by a step (never past 95 %) and never behind a reported value.
class InstallEstimate {
public:
    static constexpr double kStep = 0.15;
    static constexpr double kCap = 0.95;
    // Takes one progress report and returns the whole percent to show.
    int Advance(double reportedFraction, double scale);
    double Value() const { return estimate_; }

private:
    double estimate_ = 0.0;
};

// The progress text for a percent. `format` is the label's own wording when it has one:
// "%d" there stands for the percent and "%%" for a percent sign; anything else is shown as
// written (a layout's text is never used as a printf format). Without one, the wording
// asks for patience once the download has run for more than a minute. At most 250
// characters.
std::string ProgressText(const std::string& format, int percent, double downloadSeconds);

inline constexpr const char* kProgressWaitFormat = "正在安装中:%d%%，请稍候...";
inline constexpr const char* kProgressPatienceFormat = "正在安装中:%d%%，请耐心等待...";
inline constexpr double kPatienceAfterSeconds = 60.0;
inline constexpr size_t kProgressTextLimit = 250;

}  // namespace ui
