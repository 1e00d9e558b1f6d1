#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace testsupport {

// A tinyproxy on 127.0.0.1, started by the test with a configuration in a temporary folder,
// optionally asking for basic authentication. The host names in `privateHosts` resolve to
// 127.0.0.1 for the proxy alone: it runs in a mount namespace of its own whose /etc/hosts
// lists them, so that a transfer to such a name works only through the proxy.
class TinyProxy {
public:
    struct Options {
        std::string user;  // empty: no authentication
        std::string password;
        std::vector<std::string> privateHosts;
        bool tunnels = true;  // false: every CONNECT is refused (403)
    };

    // tinyproxy is installed and this process may make a mount namespace (root).
    static bool Available() {
        return std::system("command -v tinyproxy >/dev/null 2>&1 && unshare --mount true >/dev/null 2>&1") == 0;
    }

    explicit TinyProxy(Options options) : options_(std::move(options)) {
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) Launch();
        if (pid_ <= 0) throw std::runtime_error("tinyproxy did not start: " + Log());
    }

    ~TinyProxy() { Stop(); }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", or with user information ("user:password", as written).
    std::string Address(const std::string& userInfo = {}) const {
        return "http://" + (userInfo.empty() ? std::string() : userInfo + "@") + "127.0.0.1:" + std::to_string(port_);
    }
    std::string Log() const {
        std::ifstream in(dir_ / "tinyproxy.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Requests the proxy has taken for the host (forwarded or refused), tunnels included.
    int RequestsFor(const std::string& host) const {
        std::istringstream lines(Log());
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            if (line.find("Request (file descriptor") == std::string::npos) continue;
            if (line.find("://" + host + ":") != std::string::npos ||
                line.find("CONNECT " + host + ":") != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // A loopback port where nothing listens (for a moment at least).
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

private:
    static bool Accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    void Launch() {
        port_ = FreePort();
        {
            std::ofstream config(dir_ / "tinyproxy.conf", std::ios::trunc);
            config << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nLogLevel Info\n"
                   << "LogFile \"" << (dir_ / "tinyproxy.log") << "\"\n";
            if (!options_.user.empty()) config << "BasicAuth " << options_.user << " " << options_.password << "\n";
            if (!options_.tunnels) config << "ConnectPort 0\n";
        }
        std::vector<std::string> args;
        if (options_.privateHosts.empty()) {
            args = {"tinyproxy", "-d", "-c", dir_ / "tinyproxy.conf"};
        } else {
            {
                std::ofstream hosts(dir_ / "hosts", std::ios::trunc);
                hosts << "127.0.0.1 localhost\n";
                for (const auto& host : options_.privateHosts) hosts << "127.0.0.1 " << host << "\n";
            }
            // unshare and sh both exec, so the process started is the proxy itself.
            args = {"unshare", "--mount", "sh", "-c",
                    "mount --bind '" + (dir_ / "hosts") + "' /etc/hosts && exec tinyproxy -d -c '" +
                        (dir_ / "tinyproxy.conf") + "'"};
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = dir_ / "output.txt";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return;  // ended: the port was taken, say
            if (Accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    Options options_;
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
