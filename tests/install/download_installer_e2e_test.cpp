// The orchestrator end to end, without a window: a recording window callback, the real
// downloaders against the download service fixture, and the stand-ins as the package and
// as the earlier version's uninstaller.
#include "install/download_installer.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include <atomic>
#include <thread>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "install/package_runner.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "support/rival_user.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "test_support.h"

using testsupport::Recorder;
using testsupport::Report;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr const char* kServedName = "Zentravo_setup.exe";

std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The download service fixture on a free loopback port.
class DownloadService {
public:
    explicit DownloadService(const std::string& root) {
        std::string error;
        if (!process_.Start("python3 " + platform::QuoteArgument(ZENTRAVO_DOWNLOAD_SERVICE) + " --root " +
                                platform::QuoteArgument(root),
                            "", &error)) {
            throw std::runtime_error(error);
        }
        std::string out;
        char buffer[256];
        while (out.find('\n') == std::string::npos) {
            const long n = process_.ReadOutput(buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("download service did not start");
            out.append(buffer, static_cast<size_t>(n));
        }
        port_ = std::stoi(out.substr(out.find("PORT ") + 5));
    }
    ~DownloadService() {
        ::kill(process_.Pid(), SIGTERM);
        process_.DrainAndWait();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string Request(const std::string& path, const std::string* body = nullptr) const {
        CURL* curl = curl_easy_init();
        std::string out;
        curl_easy_setopt(curl, CURLOPT_URL, Url(path).c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
        if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        return out;
    }
    void SetFaults(const std::string& json) const { Request("/_faults", &json); }
    std::string Log() const { return Request("/_log"); }

private:
    platform::ChildProcess process_;
    int port_ = 0;
};

class OrchestratorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        env_.Set("TMPDIR", dir_ / "tmp").Set("XDG_CONFIG_HOME", dir_ / "config").Set("XDG_DATA_HOME", dir_ / "data");
        std::filesystem::create_directories(dir_ / "tmp");
        std::filesystem::create_directories(dir_ / "served");
        // The downloaders refuse packages under 1 MiB; trailing bytes do not disturb a program.
        package_ = testsupport::ReadFile(testsupport::StandinPackagePath()) + std::string(1100 * 1024, '\0');
        testsupport::WriteFile(dir_ / ("served/" + std::string(kServedName)), package_);
        service_ = std::make_unique<DownloadService>(dir_ / "served");
        packageArgv_ = testsupport::ScriptStandin(
            "package", dir_, {"out Progress=0.5", "out InstPath=" + (dir_ / "A"), "out State=Success"}, env_);
    }
    void TearDown() override {
        service_.reset();
        curl_global_cleanup();
    }

    // Makes the orchestrator with the real single-stream downloader, its pauses cut short.
    std::unique_ptr<CDownloadInstaller> MakeInstaller(std::function<void(int, double, const std::string&)> hook = {}) {
        auto window = [this, hook](int code, double value, const std::string& text) {
            if (hook) hook(code, value, text);
            window_(code, value, text);
        };
        auto factory = [this](int type, DownloadCallback callback, const std::string& url, const std::string& path) {
            ++downloadersMade_;
            madeType_ = type;
            DownloadTuning tuning;
            tuning.sleep = [](int) {};
            if (type == 3) {
                return std::unique_ptr<CDownloader>(
                    std::make_unique<CMTCurlDownloader>(std::move(callback), url, path, std::move(tuning)));
            }
            return std::unique_ptr<CDownloader>(
                std::make_unique<CCurlDownloader>(std::move(callback), url, path, std::move(tuning)));
        };
        return std::make_unique<CDownloadInstaller>(window, factory);
    }

    InstallOptions Options(const std::string& folder, const std::string& uninstaller = "") const {
        InstallOptions o;
        // The digest in the address the settings give: over plain http, the only digest that
        // vouches for the package.
        o.downloadUrl = service_->Url("/" + Md5Hex(package_) + "/" + kServedName);
        o.uninstallerPath = uninstaller;
        o.installFolder = folder;
        o.desktopShortcut = true;
        return o;
    }

    // The codes that reached the window, without the download progress reports (their
    // number depends on timing).
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (int c : window_.Codes()) {
            if (c != DL_CODE_PROGRESS) codes.push_back(c);
        }
        return codes;
    }

    bool NoPackageFileIn(const std::string& folder) const {
        if (!platform::DirectoryExists(folder)) return true;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().filename().string().rfind("__Package_", 0) == 0) return false;
        }
        return true;
    }

    TempDir dir_;
    // The places the orchestrator works in and the stand-ins' scripts, back as they were after
    // the case (TMPDIR last pointed into dir_, gone with it).
    ScopedEnv env_;
    std::string package_;
    std::unique_ptr<DownloadService> service_;
    std::string packageArgv_;
    Recorder window_;
    int downloadersMade_ = 0;
    int madeType_ = -1;
};

const std::vector<int> kDownloadAndInstall = {1001, 1003, 2001, 2002, 2002, 3000, 2003};
// The earlier version removed first (its two progress lines), then the same.
const std::vector<int> kRemoveThenDownloadAndInstall = {5002, 5002, 5003, 1001, 1003, 2001, 2002, 2002, 3000, 2003};

TEST_F(OrchestratorEndToEnd, NoEarlierVersion) {
    const std::string folder = dir_ / "A";
    std::string log;
    {
        testsupport::StderrCapture capture;
        auto installer = MakeInstaller();
        installer->SetInstallParam(Options(folder));
        installer->Start();
        ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004}));
        installer.reset();
        log = capture.Take();
    }
    EXPECT_EQ(Codes(), kDownloadAndInstall);
    // The handlers' lines, in the order of the steps; the package runs between the two
    // lines of the download's success.
    size_t at = 0;
    for (const char* line : {"(CDownloadInstaller::Start)<", ">: DL_TYPE=1\r\n", ">: DL_CODE_START\r\n",
                             ">: DOWNLOAD_SUCCESS\r\n", ">: DL_CODE_SUCCESS\r\n", ">: INSTALL_SUCCESS\r\n"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    EXPECT_EQ(window_.Reports().back(), (Report{2003, 0.0, ""}));
    EXPECT_TRUE(platform::DirectoryExists(folder));  // made on the download's start
    EXPECT_TRUE(NoPackageFileIn(folder));
    const auto argv = testsupport::RecordedArgv(packageArgv_);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.front(), folder + "/__Package_Zentravo.exe");
    EXPECT_EQ(argv.back(), "/D=" + folder);
    EXPECT_EQ(service_->Log().find("GET /" + Md5Hex(package_) + "/" + kServedName) != std::string::npos, true);
}

// The download type of the settings picks the downloader; the segmented one joins its ranges
// into the same package path.
TEST_F(OrchestratorEndToEnd, SegmentedDownloader) {
    auto installer = MakeInstaller();
    InstallOptions options = Options(dir_ / "A");
    options.downloadType = 3;
    installer->SetInstallParam(options);
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004}));
    installer.reset();
    EXPECT_EQ(madeType_, 3);
    EXPECT_EQ(Codes(), kDownloadAndInstall);
    EXPECT_TRUE(NoPackageFileIn(dir_ / "A"));
}

TEST_F(OrchestratorEndToEnd, EarlierVersionIsRemovedFirst) {
    const std::string oldFolder = dir_ / "Old Zentravo";
    std::filesystem::create_directories(oldFolder);
    const std::string uninstaller = oldFolder + "/Zentravo_un_asa.exe";
    std::filesystem::copy_file(testsupport::StandinUninstallerPath(), uninstaller);
    const std::string uninstallerArgv =
        testsupport::ScriptStandin("uninstaller", dir_, {"out Progress=0.5", "out State=Success"}, env_);
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "A", uninstaller));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004, 5004, 5005}));
    installer.reset();
    EXPECT_EQ(Codes(), kRemoveThenDownloadAndInstall);
    // The copy ran from the user's private work folder, with the earlier product folder
    // last, and is gone after its verdict.
    const std::string copy =
        dir_ / ("tmp/~MorvikTemp.92482B06FB471E17." + std::to_string(::geteuid()) + "/Zentravo_un_asa.exe");
    EXPECT_FALSE(platform::FileExists(copy));
    const auto argv = testsupport::RecordedArgv(uninstallerArgv);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.front(), copy);
    EXPECT_EQ(argv.back(), "_?=" + oldFolder);
}

// Packages and uninstallers are often bash scripts, and bash runs the file BASH_ENV names
// before the script: neither the earlier version's uninstaller nor the downloaded package
// may run it.
TEST_F(OrchestratorEndToEnd, ScriptsRunWithoutTheFileBashEnvNames) {
    const std::string folder = dir_ / "A", oldFolder = dir_ / "Old Zentravo";
    const std::string marker = dir_ / "startup-ran", startup = dir_ / "startup.sh";
    testsupport::WriteFile(startup, "echo \"$0\" >> '" + marker + "'\n");
    // The downloaders refuse packages under 1 MiB; bash never reads past the exit.
    package_ = "#!/bin/bash\necho Progress=0.5\necho \"InstPath=" + folder + "\"\necho State=Success\nexit 0\n" +
               std::string(1100 * 1024, '#') + "\n";
    testsupport::WriteFile(dir_ / ("served/" + std::string(kServedName)), package_);
    std::filesystem::create_directories(oldFolder);
    const std::string uninstaller = oldFolder + "/uninst.ep";
    testsupport::WriteFile(uninstaller, "#!/bin/bash\necho Progress=0.5\necho State=Success\n", 0755);
    env_.Set("BASH_ENV", startup);
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(folder, uninstaller));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004, 5004, 5005}));
    installer.reset();
    EXPECT_EQ(Codes(), kRemoveThenDownloadAndInstall);
    EXPECT_EQ(testsupport::ReadFile(marker), "");
}

TEST_F(OrchestratorEndToEnd, FailedRemovalStopsBeforeTheDownload) {
    const std::string uninstaller = dir_ / "Zentravo_un_asa.exe";
    std::filesystem::copy_file(testsupport::StandinUninstallerPath(), uninstaller);
    testsupport::ScriptStandin("uninstaller", dir_, {"out State=Fail"}, env_);
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "A", uninstaller));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({5003, 5004, 5005}));
    installer.reset();
    EXPECT_EQ(Codes(), (std::vector<int>{5002, 5005}));
    EXPECT_EQ(service_->Log(), "");
    EXPECT_EQ(downloadersMade_, 1);  // made by Start, never started
}

TEST_F(OrchestratorEndToEnd, MissingUninstallerFileMeansNothingToRemove) {
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "A", dir_ / "gone/Zentravo_un_asa.exe"));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004}));
    installer.reset();
    EXPECT_EQ(Codes(), kDownloadAndInstall);
}

// Over plain http, anyone on the path could answer the redirect with a file of their own and
// its digest, or with no digest at all: such a package is removed unrun, and the download ends
// as a failure of its own, with either downloader.
TEST_F(OrchestratorEndToEnd, PlainHttpPackageWithoutATrustedDigestIsNotRun) {
    struct Case {
        const char* name;
        std::string path;
        int type;
    };
    const Case cases[] = {
        {"no digest, single stream", "/" + std::string(kServedName), 1},
        {"no digest, segmented", "/" + std::string(kServedName), 3},
        {"the digest from a plain-http redirect, single stream", "/dl/" + std::string(kServedName), 1},
        {"the digest from a plain-http redirect, segmented", "/dl/" + std::string(kServedName), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.Clear();
        std::string log;
        {
            testsupport::StderrCapture capture;
            auto installer = MakeInstaller();
            InstallOptions options = Options(dir_ / "A");
            options.downloadUrl = service_->Url(c.path);
            options.downloadType = c.type;
            installer->SetInstallParam(options);
            installer->Start();
            ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004}));
            installer.reset();
            log = capture.Take();
        }
        EXPECT_EQ(window_.Reports().back(), (Report{1004, 426.0, kUntrustedPackageText}));
        for (const int code : Codes()) EXPECT_NE(code, 2001) << "the package was started";
        EXPECT_TRUE(testsupport::RecordedArgv(packageArgv_).empty());
        EXPECT_TRUE(NoPackageFileIn(dir_ / "A"));
        EXPECT_NE(log.find("the package is not run: it came over plain http"), std::string::npos) << log;
    }
}

TEST_F(OrchestratorEndToEnd, DigestMismatchRetriesTheSameDownloader) {
    // The service first holds a damaged package; the address carries the right digest.
    const std::string served = dir_ / ("served/" + std::string(kServedName));
    std::string damaged = package_;
    damaged.back() = 'x';
    testsupport::WriteFile(served, damaged);
    int packageRuns = 0;
    auto installer = MakeInstaller([&](int code, double, const std::string&) {
        if (code == DL_CODE_MD5_ERROR) testsupport::WriteFile(served, package_);
        if (code == IST_CODE_START) ++packageRuns;
    });
    InstallOptions options = Options(dir_ / "A");
    options.downloadUrl = service_->Url("/" + Md5Hex(package_) + "/" + kServedName);
    installer->SetInstallParam(options);
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004}));
    CDownloader* downloader = installer->Downloader();
    installer.reset();
    EXPECT_NE(downloader, nullptr);
    EXPECT_EQ(downloadersMade_, 1);
    EXPECT_EQ(Codes(), (std::vector<int>{1001, 1006, 1005, 1001, 1003, 2001, 2002, 2002, 3000, 2003}));
    EXPECT_EQ(packageRuns, 1);
    EXPECT_TRUE(NoPackageFileIn(dir_ / "A"));
}

TEST_F(OrchestratorEndToEnd, SecondStartAfterFailedDownloadWithAnotherFolder) {
    const std::string first = dir_ / "A";
    const std::string second = dir_ / "B";
    service_->SetFaults(R"([{"status": 503}])");
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(first));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({1003, 1004}));
    const std::vector<Report> firstRun = window_.Reports();
    EXPECT_EQ(firstRun.back().code, 1004);
    EXPECT_TRUE(NoPackageFileIn(first));

    service_->SetFaults("[]");
    installer->SetInstallParam(Options(second));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004}));
    EXPECT_EQ(installer->PackagePath(), second + "/__Package_Zentravo.exe");
    EXPECT_EQ(installer->DownloadedPackagePath(), first + "/__Package_Zentravo.exe");
    EXPECT_EQ(installer->Runner()->QuotedPackagePath(), "\"" + first + "/__Package_Zentravo.exe\"");
    installer.reset();
    EXPECT_EQ(downloadersMade_, 1);
    // The download still went to the first package path, the installation to the new folder.
    const auto argv = testsupport::RecordedArgv(packageArgv_);
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv.front(), first + "/__Package_Zentravo.exe");
    EXPECT_EQ(argv[argv.size() - 2], "-instdir=" + second);
    EXPECT_EQ(argv.back(), "/D=" + second);
    EXPECT_TRUE(platform::DirectoryExists(second));
    EXPECT_TRUE(NoPackageFileIn(first));
    EXPECT_TRUE(NoPackageFileIn(second));
    EXPECT_EQ(window_.Reports().back(), (Report{2003, 0.0, ""}));
}

// The window closes while the earlier version is being removed: the removal's success must
// neither reach a destroyed downloader nor start a download.
TEST_F(OrchestratorEndToEnd, DestroyedWhileTheEarlierVersionIsRemoved) {
    const std::string uninstaller = dir_ / "Zentravo_un_asa.exe";
    std::filesystem::copy_file(testsupport::StandinUninstallerPath(), uninstaller);
    testsupport::ScriptStandin("uninstaller", dir_, {"sleep 300", "out State=Success"}, env_);
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "A", uninstaller));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({5002}));
    installer.reset();
    EXPECT_EQ(Codes(), (std::vector<int>{5002, 5003}));
    EXPECT_EQ(service_->Log(), "");
}

// An install folder that cannot be made: the package file cannot be opened either, the
// download fails, says that the folder cannot be written (not that the network is poor), and
// nothing is run.
TEST_F(OrchestratorEndToEnd, InstallFolderThatCannotBeCreated) {
    testsupport::WriteFile(dir_ / "blocker", "a file where a folder should be");
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "blocker/Zentravo"));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({1003, 1004}));
    installer.reset();
    EXPECT_EQ(Codes(), (std::vector<int>{1001, 1004}));
    EXPECT_EQ(window_.Reports().back().text, kFolderNotWritableText);
    EXPECT_TRUE(testsupport::RecordedArgv(packageArgv_).empty());
}

// The disk fills up during the download: the failure says so, not that the network is poor.
// It is judged while the part file still takes the space (removed, it would leave 2 MiB
// free). The install folder is a small tmpfs, mostly filled, in a mount namespace of a child
// process.
TEST_F(OrchestratorEndToEnd, ADiskThatFillsUpDuringTheDownloadIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    package_ += std::string(2 * 1024 * 1024, '\0');
    testsupport::WriteFile(dir_ / ("served/" + std::string(kServedName)), package_);
    const std::string small = dir_ / "small";
    std::filesystem::create_directories(small);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") != 0) {
            ::_exit(77);
        }
        testsupport::WriteFile(small + "/filler", std::string(2 * 1024 * 1024, 'x'));
        auto installer = MakeInstaller();
        installer->SetInstallParam(Options(small + "/Zentravo"));
        installer->Start();
        const bool ended = window_.WaitFor({1004, 2003, 2004});
        installer.reset();
        const Report last = window_.Reports().back();
        ::_exit(!ended ? 2 : last.code != DL_CODE_FAIL ? 3 : last.text != kDiskFullText ? 4 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no end; 3: not a failed download; 4: not named a full disk";
}

// Another user who may write the install folder renames a program of their own over the
// package between the digest check and the start (the window's report of the download's
// success comes right between the two). Their program must never run, and the run says why.
TEST_F(OrchestratorEndToEnd, ARivalWhoMayWriteTheFolderCannotSwapThePackage) {
    testsupport::RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir shared;
    struct Case {
        const char* folder;
        bool rivalOwns;
        mode_t mode;
    };
    const Case cases[] = {
        {"made-by-the-rival", true, 0755},  // such as "Zentravo" in a shared temporary folder
        {"everyone-may-write", false, 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        Recorder seen;  // this case's reports
        const std::string folder = shared / c.folder, marker = shared / (std::string(c.folder) + ".pwned");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.rivalOwns) {
            ASSERT_TRUE(rival.Own(folder));
        }
        const std::string package = folder + "/__Package_Zentravo.exe", theirs = folder + "/theirs";
        std::atomic<bool> swapped{false};
        auto installer = MakeInstaller([&](int code, double value, const std::string& text) {
            seen(code, value, text);
            if (code == DL_CODE_SUCCESS) {
                swapped = rival.Do([&] {
                    const std::string script = "#!/bin/sh\ntouch '" + marker + "'\n";
                    FILE* f = std::fopen(theirs.c_str(), "w");
                    if (!f) return false;
                    std::fputs(script.c_str(), f);
                    std::fclose(f);
                    return ::chmod(theirs.c_str(), 0755) == 0 && ::rename(theirs.c_str(), package.c_str()) == 0;
                });
            }
        });
        installer->SetInstallParam(Options(folder));
        installer->Start();
        ASSERT_TRUE(seen.WaitFor({2003, 2004, 1004}));
        installer.reset();
        EXPECT_TRUE(swapped);
        EXPECT_FALSE(platform::FileExists(marker));
        EXPECT_EQ(seen.Reports().back(), (Report{2004, 2.0, kUnsafeFolderText}));
        EXPECT_TRUE(testsupport::RecordedArgv(packageArgv_).empty());
    }
}

// The earlier version's uninstaller in a folder of another user is theirs to replace at any
// time: it is not run, and the removal fails.
TEST_F(OrchestratorEndToEnd, AnUninstallerInAFolderOfAnotherUserIsNotRun) {
    testsupport::RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir shared;
    const std::string oldFolder = shared / "Old Zentravo";
    std::filesystem::create_directories(oldFolder);
    const std::string uninstaller = oldFolder + "/uninst.ep";
    std::filesystem::copy_file(testsupport::StandinUninstallerPath(), uninstaller);
    ASSERT_TRUE(rival.Own(oldFolder));
    const std::string uninstallerArgv = testsupport::ScriptStandin("uninstaller", dir_, {"out State=Success"}, env_);
    auto installer = MakeInstaller();
    installer->SetInstallParam(Options(dir_ / "A", uninstaller));
    installer->Start();
    ASSERT_TRUE(window_.WaitFor({2003, 2004, 1004, 5003, 5004, 5005}));
    installer.reset();
    EXPECT_EQ(window_.Reports(), (std::vector<Report>{{5004, 2.0, kUnsafeFolderText}}));
    EXPECT_TRUE(testsupport::RecordedArgv(uninstallerArgv).empty());
    EXPECT_EQ(service_->Log(), "");
}

// A downloader whose worker asks for a retry over and over until it is destroyed, and counts
// the Start calls that reach it.
class EndlessRetryDownloader : public CDownloader {
public:
    EndlessRetryDownloader(DownloadCallback callback, std::atomic<int>& starts)
        : callback_(std::move(callback)), starts_(starts) {}
    ~EndlessRetryDownloader() override {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    void Start() override {
        ++starts_;
        if (started_.exchange(true)) return;
        worker_ = std::thread([this] {
            while (!stop_) callback_(DL_CODE_RETRY, 28.0, kTransportLibCurl);
        });
    }

private:
    DownloadCallback callback_;
    std::atomic<int>& starts_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::thread worker_;
};

// The window closes while the downloader's worker is reporting retries: the orchestrator's
// reaction to a report must neither reach a cleared member nor a destroyed downloader.
TEST(OrchestratorShutdown, RetryReportsWhileTheOrchestratorIsDestroyed) {
    std::atomic<int> starts{0};
    TempDir dir;
    Recorder window;
    auto installer = std::make_unique<CDownloadInstaller>(
        [&window](int code, double value, const std::string& text) { window(code, value, text); },
        [&starts](int, DownloadCallback callback, const std::string&, const std::string&) {
            return std::unique_ptr<CDownloader>(std::make_unique<EndlessRetryDownloader>(std::move(callback), starts));
        });
    InstallOptions options;
    options.downloadUrl = "http://127.0.0.1:9/pkg.exe";
    options.installFolder = dir / "A";
    installer->SetInstallParam(options);
    installer->Start();
    ASSERT_TRUE(window.WaitFor({DL_CODE_RETRY}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return starts.load() >= 100; }, std::chrono::seconds(20),
                                       std::chrono::milliseconds(1)));
    // Under the thread sanitizer the old destruction order showed as a race on the member,
    // and without it as a call through a cleared pointer.
    installer.reset();
    EXPECT_GE(starts.load(), 100);
}

}  // namespace
