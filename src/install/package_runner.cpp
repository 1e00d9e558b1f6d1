#include "install/package_runner.h"

#include <chrono>
#include <thread>

#include "base/debug_log.h"
#include "install/console_protocol.h"
#include "platform/child_process.h"
#include "utils/thread.h"

namespace {

const char* Bool(bool on) { return on ? "true" : "false"; }

constexpr size_t kReadBytes = 1024;
constexpr int kReadPauseMs = 100;

}  // namespace

PackageRunner::PackageRunner(StatusCallback callback, std::string quotedPackagePath, std::string installFolder)
    : callback_(std::move(callback)),
      packagePath_(std::move(quotedPackagePath)),
      installFolder_(std::move(installFolder)),
      sleeper_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

PackageRunner::~PackageRunner() { Wait(); }

void PackageRunner::Wait() {
    if (worker_) worker_->Join();
}

std::string PackageRunner::BuildCommandLine() const {
    std::string line = packagePath_;
    line += " /S -console=show -version=1.0.0";
    line += std::string(" -adminact=") + Bool(consoleUserAdmin_);
    line += std::string(" -authorizationact=") + Bool(processAdmin_);
    line += std::string(" -dsc=") + Bool(desktopShortcut_);
    line += std::string(" -ssc=") + Bool(quickLaunchShortcut_);
    if (!extraArguments_.empty()) line += " " + extraArguments_;
    if (!installFolder_.empty()) {
        line += " -instdir=\"" + installFolder_ + "\"";
        line += " /D=" + installFolder_;
    }
    return line;
}

void PackageRunner::Run() {
    commandLine_ = BuildCommandLine();
    MV_LOG("PackageRunner cmd=%s\r\n", commandLine_.c_str());
    if (worker_) {
        worker_->Join();
        worker_.reset();
    }
    worker_ = std::make_unique<Utils::Thread>(nullptr, "ABDEF", [this](void*) { Work(); });
    worker_->Resume();
}

void PackageRunner::Work() {
    static const std::string kEmpty;
    callback_(IST_CODE_START, 0.0, kEmpty);
    callback_(IST_CODE_PROGRESS, 0.0, kEmpty);

    platform::ChildProcess child;
    std::string error;
    bool started = false;
    try {
        started = child.Start(commandLine_, "/D=", &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!started) {
        MV_LOG("PackageRunner start failed: %s\r\n", error.c_str());
        callback_(IST_CODE_FAIL, 2.0, kEmpty);
        return;
    }

    install::LineAssembler lines;
    install::CodePageDecoder decoder;
    int verdict = kVerdictNone;
    char buffer[kReadBytes];
    for (;;) {
        const long n = child.ReadOutput(buffer, sizeof buffer);
        if (n <= 0) break;  // the output has ended: every line the child wrote has been seen
        const int codePage = codePage_;  // the page in force when this chunk arrived
        const std::string complete = lines.Add(std::string_view(buffer, static_cast<size_t>(n)));
        if (!complete.empty()) {
            verdict = install::ParsePackageText(decoder.Decode(codePage, complete), codePage_, callback_);
            if (verdict != kVerdictNone) break;
        }
        // The pause only paces a live child; once it has ended, what it left in the pipe is
        // read at once, so the final report follows its exit closely.
        if (!child.HasExited()) sleeper_(kReadPauseMs);
    }
    if (verdict == kVerdictNone) {
        const std::string rest = lines.TakeRest();
        if (!rest.empty()) verdict = install::ParsePackageText(decoder.Decode(codePage_, rest), codePage_, callback_);
    }
    // Whatever the child still writes is read and dropped, so it never blocks on a full pipe.
    const int status = child.DrainAndWait();
    MV_LOG("PackageRunner child ended status=%d verdict=%d\r\n", status, verdict);
    if (verdict != kVerdictNone) return;
    // An exit without a verdict is the package's way to succeed, whatever its code; a
    // package killed by a signal has crashed part way and installed nothing trustworthy.
    if (platform::ChildProcess::EndedBySignal(status)) {
        callback_(IST_CODE_FAIL, 3.0, kInstallCrashText);
    } else {
        callback_(IST_CODE_SUCCESS, 1.0, kEmpty);
    }
}
