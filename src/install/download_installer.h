#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/sequence_checker.h"
#include "download/download_tuning.h"
#include "download/downloader.h"

class PackageRunner;
class UninstallRunner;

// What the installer window hands over before each Start (all copied).
struct InstallOptions {
    std::string downloadUrl;
    int downloadType = 1;  // which downloader fetches the package
    DownloadTuning downloadTuning;
    std::string packageArguments;  // added to the package installer's command line
    std::string uninstallerPath;   // the earlier installation's uninstaller; empty: nothing to remove
    std::string installFolder;
    bool desktopShortcut = false;
    bool quickLaunchShortcut = false;
    bool consoleUserAdmin = false;
    bool processAdmin = false;
};

// Drives one installation: removes the earlier version when one is named, downloads the
// package into the install folder, runs the package's silent installer and removes the
// package file. It is the single receiver of the downloader's and the runners' reports:
// each report goes unchanged to the window's callback first and is then acted on here,
// which is what chains the steps. Reports arrive on the workers' threads.
class CDownloadInstaller {
public:
    // Makes the downloader for a download type; the default is CreateDownloader.
    using DownloaderFactory = std::function<std::unique_ptr<CDownloader>(
        int downloadType, DownloadCallback callback, const std::string& url, const std::string& packagePath)>;

    static constexpr const char* kPackagePrefix = "__Package_";
    static constexpr const char* kUninstallerCopyName = "Zentravo_un_asa.exe";

    explicit CDownloadInstaller(DownloadCallback windowCallback, DownloaderFactory factory = {});
    // Waits for a running removal, then destroys the downloader, the package runner and the
    // uninstaller runner, each of which waits for its worker. No new step starts once
    // destruction has begun.
    ~CDownloadInstaller();
    CDownloadInstaller(const CDownloadInstaller&) = delete;
    CDownloadInstaller& operator=(const CDownloadInstaller&) = delete;

    void SetInstallParam(const InstallOptions& options);

    // The run is ending (a logout, Ctrl+C): the download that is under way stops with the
    // destruction, but its part files stay for the next run to resume. Main thread.
    void KeepPartialDownload();
    // The run is ending: a running package or uninstaller is asked to end (SIGTERM, then
    // SIGKILL after install::kEndGrace) and fails unless it gives its verdict first; neither
    // starts any more. Main thread.
    void StopChildren();

    // Starts the run and returns at once. The downloader and the package runner are made by
    // the first Start and reused by later ones (after a failed run): the downloader keeps its
    // address and package path, the runner its package path, while the install folder and
    // the flags follow the new options. Must not be called while a step is still running.
    void Start();

    // The install folder followed by "__Package_Zentravo.exe", as the last Start set it.
    std::string PackagePath() const;
    // The package file the downloader writes (the package path of the first Start).
    std::string DownloadedPackagePath() const;

    // For tests: the objects the runs are made of (null before they exist).
    CDownloader* Downloader() const { return downloader_.get(); }
    PackageRunner* Runner() const { return packageRunner_.get(); }

private:
    // Start, SetInstallParam and KeepPartialDownload come from the owner's thread only; the
    // reports arrive on the workers' threads.
    base::SequenceChecker ownerSequence_;

    void OnDownload(int code, double value, const std::string& text);
    void OnUninstall(int code, double value, const std::string& text);
    void OnInstall(int code, double value, const std::string& text);
    // Checks the package's folder, pins the downloaded file and hands it to the runner.
    void RunPackage();
    // Deletes the package file at the current package path, and the downloader's file when a
    // later Start moved the package path away from it.
    void RemovePackageFiles();

    DownloadCallback windowCallback_;
    DownloaderFactory factory_;
    // Read by the handlers on the workers, written by SetInstallParam and Start.
    mutable std::mutex mutex_;
    InstallOptions options_;
    std::string packagePath_;
    std::string downloadedPackagePath_;
    // The uninstaller's copy in the work folder until its run has a verdict.
    std::string uninstallerCopy_;

    std::atomic<bool> stopping_{false};
    std::unique_ptr<UninstallRunner> uninstallRunner_;
    std::unique_ptr<PackageRunner> packageRunner_;
    std::unique_ptr<CDownloader> downloader_;
};
