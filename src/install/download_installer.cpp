#include "install/download_installer.h"

#include "base/debug_log.h"
#include "base/path_limit.h"
#include "install/package_runner.h"
#include "install/status_codes.h"
#include "install/uninstall_runner.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "platform/folder_trust.h"
#include "platform/program_file.h"
#include "platform/text.h"
#include "utils/system_places.h"

namespace {

// The log line of each report the handlers act on or follow; none for the others.
const char* HandledReportLine(int code) {
    static constexpr struct {
        int code;
        const char* line;
    } kLines[] = {
        {DL_CODE_START, "DL_CODE_START\r\n"},           {DL_CODE_PROGRESS, "DL_CODE_PROGRESS\r\n"},
        {DL_CODE_SUCCESS, "DL_CODE_SUCCESS\r\n"},       {DL_CODE_FAIL, "DL_CODE_FAIL\r\n"},
        {DL_CODE_RETRY, "DL_CODE_RETRY\r\n"},           {UNIST_CODE_PROGRESS, "UNIST_CODE_PROGRESS\r\n"},
        {UNIST_CODE_SUCCESS, "UNIST_CODE_SUCCESS\r\n"}, {UNIST_CODE_FAIL, "UNIST_CODE_FAIL\r\n"},
        {UNIST_CODE_ERROR, "UNIST_CODE_ERROR\r\n"},     {IST_CODE_START, "IST_CODE_START\r\n"},
        {IST_CODE_SUCCESS, "INSTALL_SUCCESS\r\n"},      {IST_CODE_FAIL, "IST_CODE_FAIL\r\n"},
    };
    for (const auto& entry : kLines) {
        if (entry.code == code) return entry.line;
    }
    return nullptr;
}

std::string PackagePathFor(const std::string& folder) {
    return platform::JoinPath(folder, std::string(CDownloadInstaller::kPackagePrefix) + "Zentravo.exe");
}

}  // namespace

CDownloadInstaller::CDownloadInstaller(DownloadCallback windowCallback, DownloaderFactory factory)
    : windowCallback_(std::move(windowCallback)), factory_(std::move(factory)) {}

CDownloadInstaller::~CDownloadInstaller() {
    // A removal that ends now must not start the download: the downloader is destroyed
    // first, and the removal's success report would reach it after that.
    stopping_ = true;
    if (uninstallRunner_) uninstallRunner_->Wait();
    // The downloader is destroyed while the member still points at it: a retry report that
    // its worker sends meanwhile must not read a member that is being cleared.
    if (CDownloader* downloader = downloader_.get()) {
        delete downloader;
        (void)downloader_.release();
    }
    packageRunner_.reset();
    uninstallRunner_.reset();
}

void CDownloadInstaller::SetInstallParam(const InstallOptions& options) {
    ZENTRAVO_CHECK_SEQUENCE(ownerSequence_);
    std::lock_guard<std::mutex> lock(mutex_);
    options_ = options;
}

std::string CDownloadInstaller::PackagePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packagePath_;
}

std::string CDownloadInstaller::DownloadedPackagePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadedPackagePath_;
}

void CDownloadInstaller::Start() {
    ZENTRAVO_CHECK_SEQUENCE(ownerSequence_);
    InstallOptions options;
    std::string packagePath;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        packagePath_ = PackagePathFor(options_.installFolder);
        options = options_;
        packagePath = packagePath_;
        if (!downloader_) downloadedPackagePath_ = packagePath_;
    }
    MV_LOG("DL_TYPE=%d\r\n", options.downloadType);
    if (!downloader_) {
        DownloadCallback report = [this](int c, double v, const std::string& t) { OnDownload(c, v, t); };
        downloader_ = factory_ ? factory_(options.downloadType, std::move(report), options.downloadUrl, packagePath)
                               : CreateDownloader(options.downloadType, std::move(report), options.downloadUrl,
                                                  packagePath, options.downloadTuning);
    }
    if (!packageRunner_) {
        packageRunner_ =
            std::make_unique<PackageRunner>([this](int c, double v, const std::string& t) { OnInstall(c, v, t); },
                                            "\"" + packagePath + "\"", options.installFolder);
    }
    packageRunner_->SetInstallFolder(options.installFolder);
    packageRunner_->SetDesktopShortcut(options.desktopShortcut);
    packageRunner_->SetQuickLaunchShortcut(options.quickLaunchShortcut);
    packageRunner_->SetExtraArguments(options.packageArguments);
    packageRunner_->SetConsoleUserAdmin(options.consoleUserAdmin);
    packageRunner_->SetProcessAdmin(options.processAdmin);

    if (!options.uninstallerPath.empty() && platform::FileExists(options.uninstallerPath)) {
        const std::string workFolder = Utils::GetTempFolder();
        const std::string copyPath = workFolder.empty() ? std::string() : workFolder + kUninstallerCopyName;
        const std::string productFolder = platform::ParentPath(base::CutToPathLimit(options.uninstallerPath));
        uninstallRunner_.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            uninstallerCopy_ = copyPath;
        }
        uninstallRunner_ = std::make_unique<UninstallRunner>(
            [this](int c, double v, const std::string& t) { OnUninstall(c, v, t); }, copyPath, productFolder);
        // Another user who may change the product's folder chooses what its uninstaller is.
        if (const std::string why = platform::FolderUnsafeReason(platform::ParentPath(options.uninstallerPath));
            !why.empty()) {
            MV_LOG("the uninstaller is not run: %s\r\n", why.c_str());
            OnUninstall(UNIST_CODE_FAIL, 2.0, kUnsafeFolderText);
            return;
        }
        // The copy lives in the user's private work folder, where nobody else can swap it; a
        // failed copy shows as a missing program (5004) when the runner looks for it.
        std::string error;
        if (!copyPath.empty() && !platform::CopyProgramPrivately(options.uninstallerPath, copyPath, &error)) {
            MV_LOG("the uninstaller could not be copied: %s\r\n", error.c_str());
        }
        uninstallRunner_->Run();
        return;
    }
    downloader_->Start();
}

void CDownloadInstaller::KeepPartialDownload() {
    ZENTRAVO_CHECK_SEQUENCE(ownerSequence_);
    if (downloader_) downloader_->KeepPartFilesForResume();
}

void CDownloadInstaller::StopChildren() {
    ZENTRAVO_CHECK_SEQUENCE(ownerSequence_);
    if (uninstallRunner_) uninstallRunner_->Stop();
    if (packageRunner_) packageRunner_->Stop();
}

void CDownloadInstaller::RemovePackageFiles() {
    std::string current, downloaded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current = packagePath_;
        downloaded = downloadedPackagePath_;
    }
    platform::RemoveFile(current);
    if (downloaded != current) platform::RemoveFile(downloaded);
}

void CDownloadInstaller::OnDownload(int code, double value, const std::string& text) {
    // A downloader's own failure (not one this object made): looked at now, while what the
    // download wrote is still there, since a package that could not be stored is for the
    // person to mend, not the network. The transport's code stays.
    if (code == DL_CODE_FAIL && value != kProxyAuthenticationStatus && text != kUntrustedPackageText &&
        text != kDiskFullText && text != kFolderNotWritableText) {
        const std::string folder = platform::ParentPath(DownloadedPackagePath());
        const platform::StorageProblem problem = platform::StorageProblemIn(folder);
        if (problem != platform::StorageProblem::kNone) {
            const bool full = problem == platform::StorageProblem::kFull;
            MV_LOG("the download failed, and %s %s\r\n", folder.c_str(),
                   full ? "is on a full disk" : "cannot be written");
            OnDownload(code, value, full ? kDiskFullText : kFolderNotWritableText);
            return;
        }
    }
    if (code == DL_CODE_SUCCESS) {
        const PackageOrigin origin = downloader_->Origin();
        if (!MayRunPackage(origin)) {
            MV_LOG("the package is not run: it came over plain http, and %s\r\n",
                   !origin.digestChecked
                       ? "its address carried no MD5 digest to check it against"
                       : "its MD5 digest came in a plain-http answer, which anyone on the path could write");
            OnDownload(DL_CODE_FAIL, kUntrustedPackageStatus, kUntrustedPackageText);
            return;
        }
    }
    windowCallback_(code, value, text);
    switch (code) {
        case DL_CODE_START: {
            std::string folder;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                folder = options_.installFolder;
            }
            // Runs on the downloader's worker before it opens the package file.
            Utils::CreateDirectoryPath(folder);
            break;
        }
        case DL_CODE_SUCCESS:
            MV_LOG("DOWNLOAD_SUCCESS\r\n");
            if (!stopping_) RunPackage();
            break;
        case DL_CODE_FAIL:
            RemovePackageFiles();
            break;
        default:
            break;
    }
    if (const char* line = HandledReportLine(code)) MV_LOG("%s", line);
    if (code == DL_CODE_RETRY && !stopping_) downloader_->Start();
}

void CDownloadInstaller::RunPackage() {
    const std::string path = DownloadedPackagePath();
    // The package is held open from here on and started from that descriptor: what runs is
    // the file that was checked, even if its name is taken by another file meanwhile. And
    // nobody but the user and root may write the folder, so nobody else can make that swap
    // before the file is opened either.
    std::string error = platform::FolderUnsafeReason(platform::ParentPath(path));
    const bool unsafe = !error.empty();
    platform::ProgramFile program;
    // A file that came over HTTP has no execute bits; only the user may run it.
    if (unsafe || !program.Open(path, &error) || !program.MakeExecutableForOwnerOnly(&error)) {
        MV_LOG("the package is not run: %s\r\n", error.c_str());
        OnInstall(IST_CODE_START, 0.0, std::string());
        OnInstall(IST_CODE_FAIL, 2.0, unsafe ? std::string(kUnsafeFolderText) : std::string());
        return;
    }
    packageRunner_->SetProgram(std::move(program));
    packageRunner_->Run();
}

void CDownloadInstaller::OnUninstall(int code, double value, const std::string& text) {
    // The copy has done its work once a verdict is in; a running uninstaller keeps reading it
    // through its own descriptor.
    if (code == UNIST_CODE_SUCCESS || code == UNIST_CODE_FAIL || code == UNIST_CODE_ERROR) {
        std::string copy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            copy.swap(uninstallerCopy_);
        }
        if (!copy.empty()) platform::RemoveFile(copy);
    }
    windowCallback_(code, value, text);
    if (const char* line = HandledReportLine(code)) MV_LOG("%s", line);
    // A failed removal stops the installation here.
    if (code == UNIST_CODE_SUCCESS && !stopping_) downloader_->Start();
}

void CDownloadInstaller::OnInstall(int code, double value, const std::string& text) {
    windowCallback_(code, value, text);
    if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL) RemovePackageFiles();
    if (const char* line = HandledReportLine(code)) MV_LOG("%s", line);
}
