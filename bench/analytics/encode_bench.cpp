// Times the POST-body encoding of one batch of 30 typical installer records (gzip level 9,
// base64, percent-encoding) against plain zlib gzip level 9 of the same bytes, measured in
// the same run, and prints "RESULT encode_vs_gzip <ratio>".
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "analytics/core/collector_client.h"
#include "analytics/core/sdk.h"

using namespace usage_analytics;

namespace {

// The batch text as the record stage sends it: 30 records built by the real builder with
// the installer's super properties and events.
std::string InstallerBatch() {
    std::vector<std::string> records;
    Sdk::SetRecordListener([&](const std::string& r) { records.push_back(r); });
    char staging[] = "/tmp/analytics-bench-XXXXXX";
    const int fd = mkstemp(staging);
    if (fd >= 0) close(fd);
    Sdk::Init(staging, "http://127.0.0.1:1/sa?project=pc", "6F9619FF-8B86-D011-B42D-00C04FC964FF", false);
    PropertiesNode super;
    super.SetString("mv_app_id", "Zentravo.downloader");
    super.SetString("$app_version", "1.7.9");
    super.SetString("$app_id", "Zentravo.downloader");
    super.SetString("mv_app_store", "zentravo-setup");
    super.SetString("mv_edition", "china");
    super.SetString("mv_dlapp_id", "Zentravo");
    super.SetString("mv_app_platform", "Windows");
    super.SetString("mv_track_type", "Client");
    super.SetString("mv_sdk_version", "3.3.8");
    super.SetString("mv_sdk", "WindowsCPP");
    super.SetString("$os", "Linux");
    super.SetString("$os_version", "12");
    super.SetString("mv_l10n_locale", "zh_CN");
    super.SetString("mv_l10n_language", "zh");
    super.SetString("mv_l10n_country", "CN");
    super.SetInt("$screen_height", 1080);
    super.SetInt("$screen_width", 1920);
    Sdk::RegisterSuperProperties(super);
    const char* tasks[] = {"下载器启动", "开始下载大包", "大包下载完毕", "安装成功", "下载失败原因"};
    const char* clicks[] = {"立即安装", "自定义安装", "自定义安装_立即安装", "立即体验"};
    for (int i = 0; records.size() < 30; ++i) {
        PropertiesNode p;
        if (i % 3 == 2) {
            p.SetString("mv_name", clicks[i % 4]);
            p.SetString("mv_click_type", "Button");
            p.SetBool("$is_first_time", true);
            p.SetString("mvc_ab", "IN");
            Sdk::TrackEvent("MvEventClick", p);
        } else {
            p.SetString("mv_task_name", tasks[i % 5]);
            p.SetNumber("mv_task_elapsed", i * 1.25);
            p.SetString("mv_task_result", "Success");
            if (i % 5 == 4) p.SetString("mv_reason", ":1.code=1004；2.msg=网络错误");
            p.SetBool("$is_first_time", true);
            p.SetString("mvc_ab", "IN");
            Sdk::TrackEvent("MvEventTask", p);
        }
    }
    Sdk::SetRecordListener(nullptr);
    Sdk::Shutdown();  // writes the 30 unsent records to the staging file, which goes away
    unlink(staging);
    std::string batch = "[";
    for (size_t i = 0; i < records.size(); ++i) batch += (i ? "," : "") + records[i];
    return batch + "]";
}

// Plain zlib gzip at level 9, the peer of the measurement: the usual deflate loop over a
// 32 KiB output buffer, nothing else.
size_t PlainGzip(const std::string& data) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    std::string out;
    unsigned char chunk[32768];
    int result = Z_OK;
    do {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        result = deflate(&s, Z_FINISH);
        out.append(reinterpret_cast<char*>(chunk), sizeof chunk - s.avail_out);
    } while (result == Z_OK);
    deflateEnd(&s);
    return out.size();
}

template <typename Body>
double SecondsFor(int iterations, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string batch = InstallerBatch();
    const int iterations = 300;
    volatile size_t sink = 0;
    std::vector<double> ratios;
    // Rounds alternate the two measurements so that both see the same machine load.
    for (int round = 0; round < 9; ++round) {
        const double encode = SecondsFor(iterations, [&] { sink = sink + EncodeBatch(batch)->size(); });
        const double gzip = SecondsFor(iterations, [&] { sink = sink + PlainGzip(batch); });
        ratios.push_back(encode / gzip);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto body = EncodeBatch(batch);
    std::printf("batch of 30 records: %zu bytes, gzip %zu bytes, POST body %zu bytes\n", batch.size(), PlainGzip(batch),
                body->size());
    std::printf("RESULT encode_vs_gzip %.3f\n", ratios[ratios.size() / 2]);
    return 0;
}
