#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_tuning.h"
#include "download/downloader.h"
#include "support/certificates.h"
#include "support/temp_dir.h"

namespace dltest {

inline constexpr int64_t MiB = 1048576;
// A well-formed digest that matches none of the test files.
inline const std::string kWrongDigest = "0123456789abcdef0123456789abcdef";

// Writes `size` bytes of reproducible pseudo-random content.
void WriteRandomFile(const std::string& path, int64_t size, uint32_t seed = 1);
// A file of `size` bytes that is a hole except for `tail` (written at its end).
void WriteSparseFile(const std::string& path, int64_t size, const std::string& tail);
std::string ReadFile(const std::string& path);
std::string ReadTail(const std::string& path, int64_t count);
bool Exists(const std::string& path);
int64_t SizeOf(const std::string& path);
// MD5 by the system's md5sum program, as an independent reference.
std::string Md5sum(const std::string& path);
// Number of threads of this process.
int ThreadCount();

using testsupport::Certificate;
using testsupport::MakeSelfSignedCertificate;

// tests/fixtures/download_service.py serving `root` on 127.0.0.1 (HTTP, or HTTPS with a
// certificate).
class DownloadService {
public:
    explicit DownloadService(const std::string& root, const Certificate* tls = nullptr);
    ~DownloadService();
    DownloadService(const DownloadService&) = delete;
    DownloadService& operator=(const DownloadService&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    // Replaces the fault rules (a JSON list, see the service).
    void SetFaults(const std::string& json);
    // Every request so far: "<METHOD> <path> <Range or ->".
    std::vector<std::string> Log();
    // The requests of one method.
    std::vector<std::string> Requests(const std::string& method);
    void ClearLog();

private:
    std::string Control(const std::string& path, const std::string& body, bool post);
    pid_t pid_ = -1;
    int port_ = 0;
    std::string scheme_;
    std::string caFile_;
};

struct Reported {
    int code;
    double value;
    std::string text;
    std::chrono::steady_clock::time_point at;
};

// Collects the reports of a downloader and waits for the final one.
class Recorder {
public:
    DownloadCallback Callback();
    // Waits for the n-th final report (1003, 1004 or 1005); false on timeout.
    bool WaitForFinal(int n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::vector<Reported> All();
    // The codes without progress reports, in order.
    std::vector<int> Codes();
    std::vector<Reported> Without(int code);
    int Count(int code);
    // Forgets every report, for the next downloader of a table of cases.
    void Reset();
    // Runs after each report is recorded, on the worker thread (e.g. to call Start from
    // inside DL_CODE_RETRY).
    std::function<void(int code)> onReport;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reported> reports_;
    int finals_ = 0;
};

// Records the pauses a downloader asks for and returns at once.
class PauseRecorder {
public:
    std::function<void(int)> Sleeper();
    std::vector<int> Pauses();

private:
    std::mutex mutex_;
    std::vector<int> pauses_;
};

// Tuning with recorded pauses and a short connect timeout.
DownloadTuning FastTuning(PauseRecorder& pauses);

// A download service over a folder of its own, a folder for what is downloaded, and the
// recorders a downloader reports to. Each suite puts its own files into `root`.
class ServedFolderTest : public ::testing::Test {
protected:
    testsupport::TempDir root;
    testsupport::TempDir out;
    DownloadService service{root.path()};
    Recorder recorder;
    PauseRecorder pauses;
};

}  // namespace dltest
