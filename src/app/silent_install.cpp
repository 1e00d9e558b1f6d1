/*
 * Runs the installation without a window, standing in for the window as the InstallController's
 * host: questions become printed lines and an exit code, and progress reports become
 * console::ProgressPrinter text. Run owns a task queue and executes its tasks one by one on the
 * calling thread, while Post adds work from any thread and Close stops the loop and fixes the exit
 * code. Output from every thread goes through outputMutex_ to the log writer, so that progress
 * redraws and other lines never interleave. The product's path alone goes to the result writer.
 */
#include "app/silent_install.h"

#include <chrono>

#include "base/debug_log.h"
#include "platform/file_system.h"
#include "ui/page_looks.h"
#include "utils/install_record.h"

namespace {

// Starts every line this file says and every progress line, so that both read as from the same
// program.
constexpr const char* kPrefix = "zentravo-setup: ";

// The default clock for progress samples; only differences between samples are used, so the epoch
// does not matter.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The two prompts after which the run goes on give 0; Ask relies on this to tell a question that
// ends the run from one that does not.
int ExitCodeForPrompt(Prompt prompt) {
    switch (prompt) {
        case Prompt::ProductRunning:
            return kExitProductRunning;
        case Prompt::InvalidFolder:
        case Prompt::FolderNotWritable:
            return kExitInvalidFolder;
        case Prompt::LowDiskSpace:
        case Prompt::DiskFull:
            return kExitLowDiskSpace;
        case Prompt::PoorNetwork:
            return kExitNoNetwork;
        case Prompt::DownloadFailed:
        case Prompt::ProxyRefused:
            return kExitDownloadFailed;
        case Prompt::UntrustedPackage:
            return kExitUntrustedPackage;
        case Prompt::InstallFailed:
            return kExitInstallFailed;
        case Prompt::RemovalFailed:
            return kExitRemovalFailed;
        case Prompt::UpdateOffer:
        case Prompt::PackageMessage:
            return 0;
    }
    // Reached only for a value outside the enumerators; it counts as a failed installation.
    return kExitInstallFailed;
}

// Printed in parentheses under the dialog's own text, saying what the prompt means for an
// unattended run.
const char* GlossForPrompt(Prompt prompt) {
    switch (prompt) {
        case Prompt::ProductRunning:
            return "Zentravo (or its uninstaller) is running; quit it, then install again";
        case Prompt::InvalidFolder:
            return "invalid folder: the install folder cannot be created";
        case Prompt::LowDiskSpace:
            return "less than 1 GB is free on this disk; choose another folder with -installdir=PATH";
        case Prompt::PoorNetwork:
            return "the network is poor; install when the connection works";
        case Prompt::UpdateOffer:
            return "Zentravo is already installed on this computer; it is updated to the latest version";
        case Prompt::DownloadFailed:
            return "the download failed; try again when the connection works";
        case Prompt::ProxyRefused:
            return "the proxy refused the credentials (HTTP 407); put the right user name and password in the "
                   "proxy address, then install again";
        case Prompt::UntrustedPackage:
            return "the package came over plain http without an MD5 digest from https or the settings file; it is not "
                   "run";
        case Prompt::DiskFull:
            return "the disk filled up during the download; free some space or choose another folder with "
                   "-installdir=PATH, then install again";
        case Prompt::FolderNotWritable:
            return "the install folder could not be written during the download; choose another folder with "
                   "-installdir=PATH, then install again";
        case Prompt::InstallFailed:
            return "the installation failed";
        case Prompt::RemovalFailed:
            return "the earlier version could not be removed; quit Zentravo, then install again";
        case Prompt::PackageMessage:
            return "a message from the package; the installation goes on";
    }
    return "";
}

// Negative means unknown to the printer: -1 when the path is not known yet or the folder cannot be
// measured.
int64_t PackageBytesOnDisk(const std::string& packagePath) {
    if (packagePath.empty()) return -1;
    // The package file and the downloaders' part files beside it ("<name>.part", "<name>_0").
    return platform::SizeOfFilesNamedLike(platform::ParentPath(packagePath), platform::BaseName(packagePath))
        .value_or(-1);
}

// Without a clock the steady clock is used; a caller can pass its own, for instance to step time
// by hand.
SilentInstall::SilentInstall(InstallSettings settings, InstallServices services, SilentOptions options, bool terminal,
                             Writer toLog, Writer toResult, std::function<double()> clockSeconds)
    : options_(std::move(options)),
      toLog_(std::move(toLog)),
      toResult_(std::move(toResult)),
      clock_(clockSeconds ? std::move(clockSeconds) : std::function<double()>(&SteadySeconds)),
      printer_(terminal, kPrefix),
      controller_(std::make_unique<InstallController>(*this, std::move(settings), std::move(services))) {}

// The controller goes first, while the queue, printer and writers that it may call back into still
// exist.
SilentInstall::~SilentInstall() { controller_.reset(); }

int SilentInstall::Run() {
    controller_->Initialise();
    // The folder option stands for the custom page, its absence for the welcome page's
    // install button: a failed run goes back to the page it came from, as in the window.
    page_ = options_.installDir.empty() ? ui::kPageWelcome : ui::kPageCustom;
    // Posted rather than called, so that the first step runs inside the loop like every later one.
    Post([this] { Begin(); });
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queueMutex_);
            // closed_ is checked before the queue, so Close stops the loop even with tasks still
            // waiting.
            queueReady_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
            if (closed_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Outside the lock: a task may call Post or Close, which take queueMutex_.
        task();
    }
    // Tasks left when the run closed are never run; they are moved out under the lock and
    // destroyed after it is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queueMutex_);
        dropped.swap(tasks_);
    }
    EndProgress();
    return exitCode_;
}

// An earlier installation goes to the controller's own check, which may ask the UpdateOffer
// question; otherwise the install starts at once in the given or the default folder.
void SilentInstall::Begin() {
    if (controller_->Record().earlierInstallation) {
        controller_->CheckEarlierInstallation();
        return;
    }
    const std::string folder = options_.installDir.empty() ? controller_->DefaultInstallDir()
                                                           : controller_->CustomInstallDir(options_.installDir);
    Say("installing into " + folder);
    controller_->StartInstall(folder, options_.desktopShortcut, options_.quickLaunch);
}

// Posted, so that the controller is touched only on the loop's thread even when a signal watcher
// calls this; after Close the request is dropped.
void SilentInstall::RequestEnd() {
    Post([this] { controller_->RequestEnd(); });
}

void SilentInstall::WriteLine(const std::string& line) {
    std::lock_guard lock(outputMutex_);
    // In this order: the progress line goes, the text takes its place, the line comes back.
    std::string text = printer_.BreakLine();
    text += line + "\n";
    text += printer_.Redraw();
    toLog_(text);
}

void SilentInstall::Say(const std::string& text) { WriteLine(kPrefix + text); }

// For example, the text "a\r\nb" prints "[caption] a", then "  b", then the gloss; an empty text
// still prints the caption line, since the loop runs while start <= size.
std::optional<int> SilentInstall::Ask(const Question& question) {
    std::string text = question.text.value_or("");
    if (!question.text) {
        if (question.prompt == Prompt::UpdateOffer) text = kUpdateOfferText;
        if (question.prompt == Prompt::DownloadFailed || question.prompt == Prompt::ProxyRefused) {
            text = kDownloadFailedText;
        }
    }
    const std::string caption = question.caption.value_or(InstallController::kTipCaption);
    // A question that ends the run comes after the last progress, not above it.
    if (ExitCodeForPrompt(question.prompt) != 0) EndProgress();
    // The dialog's text as it stands, one printed line per line of it, then what it means.
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string said = first ? "[" + caption + "] " : std::string("  ");
        said += line;
        Say(said);
        first = false;
        start = end + 1;
    }
    Say(std::string("  (") + GlossForPrompt(question.prompt) + ")");

    // UpdateOffer is accepted as the dialog's OK button would be, and PackageMessage is dismissed
    // while the run goes on; every other prompt fails the run with its exit code.
    switch (question.prompt) {
        case Prompt::UpdateOffer:
            Say(std::string("[") + kUpdateOfferAnswer + "] (install the latest version)");
            return kAnswerOk;
        case Prompt::PackageMessage:
            return kAnswerCancel;
        default:
            // Nobody is there to choose again: a failure ends the run ("稍后再试" for the
            // download, which the downloaders have already retried by their own rules).
            Fail(ExitCodeForPrompt(question.prompt));
            return kAnswerCancel;
    }
}

void SilentInstall::EndProgress() {
    std::lock_guard lock(outputMutex_);
    toLog_(printer_.Finish());
}

// Only the first failure's code is kept. The close is posted so that it runs after the current
// task.
void SilentInstall::Fail(int exitCode) {
    if (!failure_) failure_ = exitCode;
    // After the controller has finished reacting to the question (it may close by itself).
    Post([this] { Close(*failure_); });
}

// The file size is looked up only while downloading, and outside the lock; only the printer's
// update and the write are serialised.
void SilentInstall::Show(InstallStage stage, int percent, double fraction) {
    console::ProgressSample sample;
    sample.stage = stage;
    sample.percent = percent;
    sample.stageFraction = fraction;
    sample.seconds = clock_();
    if (stage == InstallStage::Downloading)
        sample.bytesOnDisk = PackageBytesOnDisk(controller_->DownloadedPackagePath());
    std::lock_guard lock(outputMutex_);
    toLog_(printer_.Update(sample));
}

void SilentInstall::ShowProgress(const ProgressReport& progress) {
    shownPercent_ = progress.percent;
    Show(progress.stage, progress.percent, progress.stageFraction);
}

// A new stage keeps the last reported percent, except removal, which starts its bar from 0.
void SilentInstall::StageBegins(InstallStage stage) {
    Show(stage, stage == InstallStage::Removing ? 0 : shownPercent_, 0.0);
}

// The 100 % sample and then Finish leave a full bar on screen. When the controller knows no
// product path, it falls back to the install folder joined with the product's executable name.
void SilentInstall::AfterSuccess(unsigned, unsigned) {
    installed_ = true;
    Show(InstallStage::Installing, 100, 1.0);
    EndProgress();
    std::string product = controller_->ProductExePath();
    if (product.empty()) product = platform::JoinPath(controller_->InstallFolder(), Utils::kProductExecutable);
    Say("installed into " + controller_->InstallFolder() + "; the product is " + product);
    toResult_(product + "\n");
    Close(0);
}

CustomChoice SilentInstall::CurrentCustomChoice() const {
    return CustomChoice{options_.installDir, options_.desktopShortcut, options_.quickLaunch};
}

// Only the first call counts. The exit code: after a termination, the earlier failure's code or
// kExitInstallFailed; otherwise the failure's code, then 0 once installed, else
// kExitInstallFailed.
void SilentInstall::Close(int code) {
    {
        std::lock_guard lock(queueMutex_);
        if (closed_) return;
        closed_ = true;
    }
    queueReady_.notify_all();
    if (code == InstallController::kCloseByTermination) {
        endedBySignal_ = true;
        exitCode_ = failure_.value_or(kExitInstallFailed);
        // Whoever pressed Ctrl+C wants to know where that left the product.
        EndProgress();
        const std::string caption = std::string("[") + InstallController::kTipCaption + "] ";
        if (controller_->InstallationRecorded()) {
            Say(caption + kEndedInstalledText);
            Say("  (ended by a signal after the installation: the product is installed in " +
                controller_->InstallFolder() + ", not started)");
        } else {
            Say(caption + kEndedNotInstalledText);
            Say("  (ended by a signal: the product is not installed)");
        }
    } else if (failure_) {
        exitCode_ = *failure_;
    } else if (installed_) {
        exitCode_ = 0;
    } else {
        MV_LOG("the unattended run ended without installing (close code %d)\r\n", code);
        exitCode_ = kExitInstallFailed;
    }
}

// A task refused after Close stays in the parameter and is destroyed on return; the notify is
// harmless then.
void SilentInstall::Post(std::function<void()> task) {
    {
        std::lock_guard lock(queueMutex_);
        if (!closed_) {
            tasks_.push_back(std::move(task));
            task = nullptr;
        }
    }
    queueReady_.notify_one();
    // A task refused because the run has ended is destroyed here, outside the lock.
}
