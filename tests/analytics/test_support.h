#pragma once
#include <string>
#include <vector>
#include "analytics/usage_tracker.h"

#include "support/temp_dir.h"

// Helpers shared by the analytics tests: a private data home (so identity files never touch
// the real one), the collector fixture as a child process, and the reverse of the batch
// encoding.
namespace analytics_test {

// Points XDG_DATA_HOME at a fresh folder (and unsets APPDATA, which would win) for the life
// of the object.
class DataHome {
public:
    const std::string& Path() const { return folder_.path(); }

private:
    testsupport::TempDir folder_;
    testsupport::ScopedEnv env_{{"XDG_DATA_HOME", folder_.path()}, {"APPDATA", std::nullopt}};
};

// tests/fixtures/collector.py on a loopback port.
class Collector {
public:
    explicit Collector(std::vector<std::string> extraArgs = {});
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    int Port() const { return port_; }
    std::string Url() const;  // http://127.0.0.1:<port>/sa?project=pc
    void SetMode(const std::string& mode);
    void SetDelay(double seconds);
    std::vector<std::string> Records();   // accepted, in arrival order
    std::vector<std::string> Rejected();  // answered 204 or 500
    std::vector<int> Batches();           // records per accepted POST
    int Stat(const std::string& name);    // posts, accepted, rejected, errors
    std::string Last();                   // headers and raw body of the last batch POST
    void Stop();

private:
    std::string Get(const std::string& path);
    std::string Post(const std::string& path, const std::string& body);

    std::string Base() const;

    int pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// A port on 127.0.0.1 where nothing listens (connections are refused at once).
int ClosedPort();

// URL-decode, base64-decode, gunzip: the batch text of a POST body.
std::string DecodeBody(const std::string& body);

std::vector<std::string> SplitLines(const std::string& text);

// The value text of a top-level or nested key in a record, e.g. "\"IN\"" for "mvc_ab"; empty
// when absent. Good enough for the flat records the tracker writes.
std::string JsonField(const std::string& record, const std::string& key);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// The initialisation record the installer makes from its default settings, with the given
// collection address.
morvik::usage::TrackerInitRecord InstallerInitRecord(const std::string& collectionUrl);

}  // namespace analytics_test
