#include "install/download_installer.h"

#include <filesystem>

#include "base/debug_log.h"
#include "base/path_limit.h"
#include "install/package_runner.h"
#include "install/status_codes.h"
#include "install/uninstall_runner.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "utils/system_places.h"

namespace {

std::string PackagePathFor(const std::string& folder) {
    return platform::JoinPath(folder, std::string(CDownloadInstaller::kPackagePrefix) + "Zentravo.exe");
}

}  // namespace

CDownloadInstaller::CDownloadInstaller(DownloadCallback windowCallback, DownloaderFactory factory)
    : windowCallback_(std::move(windowCallback)), factory_(std::move(factory)) {
}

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
        packageRunner_ = std::make_unique<PackageRunner>(
            [this](int c, double v, const std::string& t) { OnInstall(c, v, t); }, "\"" + packagePath + "\"",
            options.installFolder);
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
        const std::string productFolder =
            platform::ParentPath(base::CutToPathLimit(options.uninstallerPath));
        // The copy keeps the original's permission bits; a failed copy shows as a missing
        // program (5004) when the runner looks for it.
        std::error_code ec;
        std::filesystem::copy_file(options.uninstallerPath, copyPath, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        uninstallRunner_.reset();
        uninstallRunner_ = std::make_unique<UninstallRunner>(
            [this](int c, double v, const std::string& t) { OnUninstall(c, v, t); }, copyPath, productFolder);
        uninstallRunner_->Run();
        return;
    }
    downloader_->Start();
}

void CDownloadInstaller::KeepPartialDownload() {
    ZENTRAVO_CHECK_SEQUENCE(ownerSequence_);
    if (downloader_) downloader_->KeepPartFilesForResume();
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
            MV_LOG("DL_CODE_START\r\n");
            break;
        }
        case DL_CODE_PROGRESS:
            MV_LOG("DL_CODE_PROGRESS\r\n");
            break;
        case DL_CODE_SUCCESS: {
            MV_LOG("DOWNLOAD_SUCCESS\r\n");
            // A file that came over HTTP has no execute bits; only the user may run it.
            platform::MakeExecutableForOwnerOnly(DownloadedPackagePath());
            if (!stopping_) packageRunner_->Run();
            MV_LOG("DL_CODE_SUCCESS\r\n");
            break;
        }
        case DL_CODE_FAIL:
            RemovePackageFiles();
            MV_LOG("DL_CODE_FAIL\r\n");
            break;
        case DL_CODE_RETRY:
            MV_LOG("DL_CODE_RETRY\r\n");
            if (!stopping_) downloader_->Start();
            break;
        default:
            break;
    }
}

void CDownloadInstaller::OnUninstall(int code, double value, const std::string& text) {
    windowCallback_(code, value, text);
    switch (code) {
        case UNIST_CODE_PROGRESS:
            MV_LOG("UNIST_CODE_PROGRESS\r\n");
            break;
        case UNIST_CODE_SUCCESS:
            MV_LOG("UNIST_CODE_SUCCESS\r\n");
            if (!stopping_) downloader_->Start();
            break;
        case UNIST_CODE_FAIL:
            MV_LOG("UNIST_CODE_FAIL\r\n");
            break;
        case UNIST_CODE_ERROR:
            MV_LOG("UNIST_CODE_ERROR\r\n");
            break;
        default:
            break;
    }
}

void CDownloadInstaller::OnInstall(int code, double value, const std::string& text) {
    windowCallback_(code, value, text);
    switch (code) {
        case IST_CODE_START:
            MV_LOG("IST_CODE_START\r\n");
            break;
        case IST_CODE_SUCCESS:
            RemovePackageFiles();
            MV_LOG("INSTALL_SUCCESS\r\n");
            break;
        case IST_CODE_FAIL:
            RemovePackageFiles();
            MV_LOG("IST_CODE_FAIL\r\n");
            break;
        default:
            break;
    }
}
