/*
 * Helpers for the download tests: functions that write and inspect fixture files, a thread
 * counter, a wrapper that runs a Python download service as a child process and drives its control
 * endpoints through libcurl, and recorders for a downloader's reports and requested pauses.
 * DownloadService's constructor blocks until the child prints its port, and its destructor
 * terminates and reaps the child. Recorder keeps its reports under a mutex and wakes WaitForFinal
 * on every report, so a test thread can wait for final codes sent from a worker thread.
 */
#include "download_test_support.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/command_output.h"

extern char** environ;

namespace dltest {

namespace {

// libcurl's global state, once per test program (the installer does this at start-up).
class CurlEnvironment : public ::testing::Environment {
public:
    // curl_global_init must run before any easy handle is made, including the ones Control
    // creates.
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
// Registering during static initialisation lets gtest own the environment and run SetUp before the
// first test.
[[maybe_unused]] ::testing::Environment* const g_curl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// libcurl write callback: it appends each chunk to the std::string given as WRITEDATA and returns
// the full byte count, because any other count makes curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

// The content depends only on seed and size, so the same arguments always give the same bytes.
void WriteRandomFile(const std::string& path, int64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint32_t> block(16384);
    int64_t left = size;
    while (left > 0) {
        for (auto& word : block) word = random();
        // Each block is 16384 words, or 65536 bytes; the last write takes only the remainder. For
        // example, 2 MiB + 77 gives 32 full blocks and then 77 bytes.
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * 4));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

void WriteSparseFile(const std::string& path, int64_t size, const std::string& tail) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // Growing a file with resize_file fills it with zeros, so only the tail holds real data.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    if (!tail.empty()) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        // The offset puts the tail's last byte at the file's last byte.
        out.seekp(size - static_cast<int64_t>(tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string ReadTail(const std::string& path, int64_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(-count, std::ios::end);
    std::string data(static_cast<size_t>(count), '\0');
    in.read(data.data(), count);
    return data;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int64_t SizeOf(const std::string& path) {
    struct stat st {};
    // -1 marks a path that cannot be stat'ed, which keeps it apart from an empty file's 0.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string Md5sum(const std::string& path) {
    // md5sum prints the hex digest, then whitespace, then the name, so the text before the first
    // space is the digest.
    std::string out = testsupport::RunCommand("md5sum '" + path + "'").output;
    return out.substr(0, out.find(' '));
}

int ThreadCount() {
    // Runtime helpers (the thread sanitizer's background thread) start with the first thread
    // a program makes; make that happen before anything is counted.
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Lines look like "Threads:\t5"; substr(8) drops the label and stoi skips the leading
        // whitespace.
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

DownloadService::DownloadService(const std::string& root, const Certificate* tls) {
    // The pipe carries the child's stdout so the constructor can read its first line.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"python3", ZENTRAVO_DOWNLOAD_SERVICE, "--root", root};
    scheme_ = "http";
    if (tls) {
        args.insert(args.end(), {"--cert", tls->cert, "--key", tls->key});
        scheme_ = "https";
        caFile_ = tls->cert;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, fd 1 becomes the pipe's write end, and both original descriptors are closed so
    // only fd 1 keeps the pipe open.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start the download service");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The child's first line must be "PORT <n>"; otherwise the text read so far goes into the
    // exception.
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("download service did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

DownloadService::~DownloadService() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string DownloadService::Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string DownloadService::Control(const std::string& path, const std::string& body, bool post) {
    std::string answer;
    CURL* h = curl_easy_init();
    const std::string url = Url(path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // NOSIGNAL stops libcurl from using signals for timeouts, which is needed in a multithreaded
    // test program.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Over HTTPS, the service's own self-signed certificate is the CA that is trusted.
    if (!caFile_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    // A failed request is a non-fatal test failure, and the caller gets whatever body was
    // collected, possibly empty.
    if (rc != CURLE_OK) ADD_FAILURE() << "control request " << path << " failed: " << curl_easy_strerror(rc);
    return answer;
}

void DownloadService::SetFaults(const std::string& json) { Control("/_faults", json, true); }
void DownloadService::ClearLog() { Control("/_clear_log", "", true); }

std::vector<std::string> DownloadService::Log() {
    std::vector<std::string> lines;
    std::istringstream in(Control("/_log", "", false));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void Recorder::Reset() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    finals_ = 0;
}

std::vector<std::string> DownloadService::Requests(const std::string& method) {
    std::vector<std::string> matching;
    for (auto& line : Log()) {
        if (line.rfind(method + " ", 0) == 0) matching.push_back(line);
    }
    return matching;
}

DownloadCallback Recorder::Callback() {
    // The lambda captures this, so the Recorder must outlive every downloader that reports to it.
    return [this](int code, double value, const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back({code, value, text, std::chrono::steady_clock::now()});
            if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL || code == DL_CODE_RETRY) ++finals_;
        }
        // Notifying and calling onReport after the lock is released lets onReport call Recorder
        // methods or restart the downloader without deadlocking on mutex_.
        changed_.notify_all();
        if (onReport) onReport(code);
    };
}

bool Recorder::WaitForFinal(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and returns true at once if n finals have
    // already been counted.
    return changed_.wait_for(lock, timeout, [&] { return finals_ >= n; });
}

std::vector<Reported> Recorder::All() {
    std::lock_guard lock(mutex_);
    // A copy is returned so that callers such as Codes and Count filter it without holding the
    // lock.
    return reports_;
}

std::vector<int> Recorder::Codes() {
    std::vector<int> codes;
    for (auto& r : All()) {
        if (r.code != DL_CODE_PROGRESS) codes.push_back(r.code);
    }
    return codes;
}

std::vector<Reported> Recorder::Without(int code) {
    std::vector<Reported> rest;
    for (auto& r : All()) {
        if (r.code != code) rest.push_back(r);
    }
    return rest;
}

int Recorder::Count(int code) {
    int n = 0;
    for (auto& r : All()) n += r.code == code;
    return n;
}

std::function<void(int)> PauseRecorder::Sleeper() {
    // This sleeper never sleeps; it only records the milliseconds asked for, so retry pauses cost
    // no time.
    return [this](int ms) {
        std::lock_guard lock(mutex_);
        pauses_.push_back(ms);
    };
}

std::vector<int> PauseRecorder::Pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
}

DownloadTuning FastTuning(PauseRecorder& pauses) {
    DownloadTuning tuning;
    tuning.sleep = pauses.Sleeper();
    tuning.connectTimeoutMs = 5000;
    return tuning;
}

}  // namespace dltest
