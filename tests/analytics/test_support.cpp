/*
 * Implements the shared analytics test helpers: a collector fixture run as a python3 child
 * process, control requests to it over libcurl, and the reverse of the batch body encoding. The
 * Collector constructor reads the port from the child's first line of output, and Url, Stat and
 * the other control calls build their addresses from that port, so they work only once the
 * constructor has returned. Stop, or the destructor, ends and reaps the child. Control requests
 * all go through Transfer, which throws on any transport failure. SplitLines and JsonField then
 * parse the text those requests return.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared so that posix_spawnp hands the collector the test's current environment, including any
// ScopedEnv changes made before the fixture starts.
extern char** environ;

namespace analytics_test {
namespace {

// A global whose constructor runs curl_global_init once, during static initialisation, before any
// test creates an easy handle.
struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_ALL); }
} g_curlInit;

// libcurl write callback. Returning the full size*count tells curl that every byte was taken;
// returning less would make curl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Makes one blocking request to the collector: a GET when body is null, otherwise a POST of body.
// It returns the response body. The HTTP status is not checked, so only transport failures throw.
std::string Transfer(const std::string& url, const std::string* body) {
    CURL* curl = curl_easy_init();
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    // The 10-second limit bounds a hung collector. NOSIGNAL stops curl from using signals to
    // enforce that timeout.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // "*" bypasses every proxy, so proxy variables in the environment cannot reroute loopback
    // control requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The test's own control requests accept the fixture's self-signed certificate.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        // An explicit size means curl sends body->size() bytes instead of measuring the body as a
        // C string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // The handle is already cleaned up here, so throwing does not leak it.
    if (code != CURLE_OK) throw std::runtime_error("collector control failed: " + url);
    return out;
}

}  // namespace

// Spawns the collector with "--port 0" plus extraArgs. It then reads the child's first stdout line
// through a pipe; a line such as "PORT 41234" sets port_ to 41234.
Collector::Collector(std::vector<std::string> extraArgs) {
    // Any "--tls" or "--cert" argument switches Base to https. For example, {"--cert", c, "--key",
    // k} gives an https address.
    for (const auto& a : extraArgs) tls_ |= (a == "--tls" || a == "--cert");
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child's copy of the read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> args = {"python3", COLLECTOR_SCRIPT, "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end. If the child exits before printing a newline, read then
    // returns 0 (end of file) instead of blocking.
    close(pipeFds[1]);
    if (rc != 0) throw std::runtime_error("cannot start the collector");
    pid_ = pid;
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFds[0]);
    // rfind at position 0 acts as a prefix test. Any other first line, including an empty one, is
    // thrown back in the error text.
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("collector did not start: " + line);
    port_ = std::stoi(line.substr(5));
}

Collector::~Collector() { Stop(); }

// Safe to call more than once: pid_ becomes -1, so the destructor after an explicit Stop does
// nothing. waitpid reaps the child before Stop returns.
void Collector::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string Collector::Base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// The collection address handed to trackers: the Base address plus the "/sa?project=pc" path and
// query.
std::string Collector::Url() const { return Base() + "/sa?project=pc"; }

std::string Collector::Get(const std::string& path) { return Transfer(Base() + path, nullptr); }

std::string Collector::Post(const std::string& path, const std::string& body) { return Transfer(Base() + path, &body); }

// Each of these setters and readers is one Transfer to one of the fixture's underscore-prefixed
// paths.
void Collector::SetMode(const std::string& mode) { Post("/_mode", mode); }
void Collector::SetDelay(double seconds) { Post("/_delay", std::to_string(seconds)); }
std::vector<std::string> Collector::Records() { return SplitLines(Get("/_records")); }
std::vector<std::string> Collector::Rejected() { return SplitLines(Get("/_rejected")); }
std::string Collector::Last() { return Get("/_last"); }

// One integer per non-empty line of the answer; std::stoi throws on a line that is not a number.
std::vector<int> Collector::Batches() {
    std::vector<int> out;
    for (const auto& line : SplitLines(Get("/_batches"))) out.push_back(std::stoi(line));
    return out;
}

// Expects lines of the form "name value". Returns the number after the first line that starts with
// name plus a space, or -1 if no line does. For example, "posts 3" gives Stat("posts") == 3. The
// space stops "post" from matching "posts 3".
int Collector::Stat(const std::string& name) {
    for (const auto& line : SplitLines(Get("/_stats"))) {
        if (line.rfind(name + " ", 0) == 0) return std::stoi(line.substr(name.size() + 1));
    }
    return -1;
}

// Binding to port 0 lets the kernel pick a free loopback port. getsockname reads that port back
// before the socket is closed.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);  // bound but never listened on: nothing answers there
    return ntohs(addr.sin_port);
}

// The body must have the form "data_list=<encoded>&gzip=1". The size check keeps the prefix and
// suffix tests from overlapping on a short body.
std::string DecodeBody(const std::string& body) {
    const std::string head = "data_list=", tail = "&gzip=1";
    if (body.rfind(head, 0) != 0 || body.size() < head.size() + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        throw std::runtime_error("not a batch body");
    }
    const std::string encoded = body.substr(head.size(), body.size() - head.size() - tail.size());
    int length = 0;
    // With a null handle, curl_easy_unescape still decodes %XX sequences. length receives the
    // decoded size.
    char* unescaped = curl_easy_unescape(nullptr, encoded.c_str(), static_cast<int>(encoded.size()), &length);
    std::string b64(unescaped, static_cast<size_t>(length));
    curl_free(unescaped);
    // Base64 decodes to at most three quarters of its input length, so a buffer the size of the
    // input is enough.
    std::string raw(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) throw std::runtime_error("bad base64");
    // EVP_DecodeBlock counts padding as zero bytes in its result, so one byte is removed per
    // trailing '='. For example, "QQ==" decodes to n = 3 with pad = 2, leaving one real byte.
    size_t pad = 0;
    if (!b64.empty() && b64.back() == '=') ++pad;
    if (b64.size() > 1 && b64[b64.size() - 2] == '=') ++pad;
    raw.resize(static_cast<size_t>(n) - pad);
    z_stream stream{};
    // A windowBits value of 31 (15 + 16) makes inflate expect a gzip header and trailer rather
    // than a zlib header.
    inflateInit2(&stream, 31);
    stream.next_in = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    std::string out;
    char chunk[16384];
    int rc = Z_OK;
    // Inflates into 16 KiB chunks and appends whatever each pass produced. Input that ends before
    // the stream is complete makes inflate return an error code, which throws "bad gzip".
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            throw std::runtime_error("bad gzip");
        }
        out.append(chunk, sizeof chunk - stream.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// Empty lines are dropped, so a trailing newline adds no entry and "" gives an empty vector.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Finds the first "key": anywhere in the text, so nested keys match too, and returns the value
// text raw. A string keeps its quotes and skips escaped characters. An object or array runs until
// its brackets balance. A scalar runs to the next ',' or '}'. Example: in {"a":{"b":1},"c":2}, key
// "a" gives {"b":1}.
std::string JsonField(const std::string& record, const std::string& key) {
    const std::string needle = "\"" + key + "\":";
    const size_t at = record.find(needle);
    if (at == std::string::npos) return "";
    size_t start = at + needle.size();
    size_t end = start;
    if (record[start] == '"') {
        for (end = start + 1; end < record.size() && record[end] != '"'; ++end) {
            if (record[end] == '\\') ++end;
        }
        ++end;
    } else if (record[start] == '{' || record[start] == '[') {
        int depth = 0;
        for (end = start; end < record.size(); ++end) {
            if (record[end] == '{' || record[end] == '[') ++depth;
            if (record[end] == '}' || record[end] == ']') {
                if (--depth == 0) {
                    ++end;
                    break;
                }
            }
        }
    } else {
        while (end < record.size() && record[end] != ',' && record[end] != '}') ++end;
    }
    return record.substr(start, end - start);
}

// Reads the whole file as bytes. When nothing can be read, the stream inserts nothing and the
// result is empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates the file and writes the text byte for byte, since binary mode skips newline
// translation.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds a record with fixed app name, version, store and download app id. Unlike the tracker
// tests' InstallerInit, it leaves downloadAppVersion unset.
morvik::usage::TrackerInitRecord InstallerInitRecord(const std::string& collectionUrl) {
    morvik::usage::TrackerInitRecord init;
    init.appName = "Zentravo.downloader";
    init.appVersion = "1.7.9";
    init.appStore = "zentravo-setup";
    init.downloadAppId = "Zentravo";
    init.collectionUrl = collectionUrl;
    return init;
}

}  // namespace analytics_test
