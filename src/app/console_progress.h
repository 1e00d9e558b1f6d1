#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "ui/install_controller.h"

// The progress of an unattended run as text for standard error. On a terminal it is one
// line redrawn in place (stage, bar, percent, and while downloading the speed and the time
// left); otherwise one plain line per stage and per 10 % of the bar, so that a log stays
// readable.
namespace console {

struct ProgressSample {
    InstallStage stage = InstallStage::Downloading;
    int percent = 0;             // of the whole bar, as the window shows it
    double stageFraction = 0.0;  // the download's own fraction while downloading
    double seconds = 0.0;        // a monotonic clock
    int64_t bytesOnDisk = -1;    // what the download has written so far; -1 unknown
};

const char* StageName(InstallStage stage);
// "512 B/s", "1.5 KiB/s", "12.3 MiB/s", "1.02 GiB/s".
std::string FormatRate(double bytesPerSecond);
// "0:07", "12:34", "1:02:03"; seconds are rounded up.
std::string FormatDuration(double seconds);

class ProgressPrinter {
public:
    static constexpr int kBarWidth = 24;
    // Redraws of an unchanged percent are this far apart at least (the rates still move).
    static constexpr double kRedrawSeconds = 0.5;
    // The rates are measured over about this much of the recent past.
    static constexpr double kRateWindowSeconds = 5.0;

    explicit ProgressPrinter(bool terminal, std::string prefix = "zentravo-setup: ");

    // The text to write for a new sample (often empty: nothing to show).
    std::string Update(const ProgressSample& sample);
    // Before a line of other text: erases the redrawn line, if one is drawn, so that the
    // text takes its place and the progress comes back below it. Empty when nothing is needed.
    std::string BreakLine();
    // After a line of other text: the redrawn line again (terminal only).
    std::string Redraw();
    // The progress is over: the redrawn line stays as it is and ends; nothing is drawn
    // afterwards.
    std::string Finish();

    // The download's rates from the recent samples; negative when not known yet.
    double BytesPerSecond() const;
    double SecondsLeft() const;

private:
    std::string Describe(const ProgressSample& sample) const;
    std::string Bar(int percent) const;
    void Remember(const ProgressSample& sample);

    bool terminal_;
    std::string prefix_;
    bool lineOpen_ = false;  // a redrawn line is on screen, without its newline
    bool finished_ = false;
    bool haveLast_ = false;
    ProgressSample last_;
    double lastDrawn_ = -1.0;
    std::string lastText_;
    int lastDecile_ = -1;
    std::deque<ProgressSample> recent_;  // download samples within the rate window
};

}  // namespace console
