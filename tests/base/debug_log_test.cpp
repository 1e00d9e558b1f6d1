/*
 * Checks the debug log line format and the MV_LOG macro that writes it. FormatDebugLog builds one
 * line from a format string, process and thread ids, a date and time, a function name and a line
 * number. QualifiedFunctionName cuts a compiler's function signature down to its scoped name.
 * MV_LOG fills those fields for its call site and writes the line to standard error, which
 * StderrCapture collects.
 */
#include "base/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <regex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/stderr_capture.h"

namespace {

using testsupport::StderrCapture;

TEST(DebugLogFormat, ExampleLineCharacterForCharacter) {
    EXPECT_EQ(applog::FormatDebugLog(MV_LOG_PREFIX "X\r\n", 812, 4460, 2024, 3, 4, 9, 5, 3, 7, "Outer::Run", 46),
              "<P00812><T04460><2024-03-04 09:05:03.007>(Outer::Run)<0046>: X\r\n");
}

// Zero padding only sets a minimum width: 123456 and 7654321 keep all their digits, and so does
// 12345. The trailing 3000000000LL feeds the message's own %lld.
TEST(DebugLogFormat, WidthsAreMinimumsAndMessagesCarryTheirOwnArguments) {
    EXPECT_EQ(
        applog::FormatDebugLog(MV_LOG_PREFIX "Download File Length %lld", 123456, 7654321, 2024, 12, 31, 23, 59, 59,
                               999, "CurlClient::Start", 12345, 3000000000LL),
        "<P123456><T7654321><2024-12-31 23:59:59.999>(CurlClient::Start)<12345>: Download File Length 3000000000");
    // The message goes through printf-style formatting, so %% comes out as one percent sign.
    EXPECT_EQ(applog::FormatDebugLog(MV_LOG_PREFIX "100%% done", 1, 2, 2024, 1, 1, 0, 0, 0, 0, "F", 1),
              "<P00001><T00002><2024-01-01 00:00:00.000>(F)<0001>: 100% done");
}

TEST(QualifiedFunctionName, AsADebuggerShowsIt) {
    // The return type, the parameters, const, the with-clause and an {anonymous}:: prefix are
    // dropped. The scope's template arguments and operator() are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"void Outer::Run()", "Outer::Run"},
        {"static void Utils::Thread::CallBack(Utils::Thread*)", "Utils::Thread::CallBack"},
        {"int main()", "main"},
        {"virtual bool CDownloadInstaller::Start(const std::string&, int)", "CDownloadInstaller::Start"},
        {"std::vector<std::pair<int, int> > ns::Make(int)", "ns::Make"},
        {"T ns::Box<T>::Get() const [with T = int]", "ns::Box<T>::Get"},
        {"const char* Utils::Name(int (*)(int))", "Utils::Name"},
        {"CurlClient::CurlClient()", "CurlClient::CurlClient"},
        {"void Outer::operator()(int)", "Outer::operator()"},
        {"void {anonymous}::Outer::Run()", "Outer::Run"},
    };
    for (const auto& [pretty, expected] : cases) EXPECT_EQ(applog::QualifiedFunctionName(pretty), expected) << pretty;
}

struct Outer {
    int Run() {
        MV_LOG("X\r\n");
        // Gives the number of the MV_LOG line above, which the test compares with the logged line
        // field.
        return __LINE__ - 1;
    }
};

TEST(DebugLog, CapturesProcessThreadFunctionAndLine) {
    StderrCapture capture;
    const int line = Outer().Run();
    const std::string out = capture.Take();
    char expectedTail[64];
    // The tail is searched for anywhere in the output, while the head must start it (rfind at
    // offset 0). The timestamp is checked only for its shape.
    std::snprintf(expectedTail, sizeof expectedTail, "(Outer::Run)<%04d>: X\r\n", line);
    char expectedHead[32];
    std::snprintf(expectedHead, sizeof expectedHead, "<P%05d><T%05d><", platform::CurrentProcessId(),
                  platform::CurrentThreadId());
    EXPECT_EQ(out.rfind(expectedHead, 0), 0u) << out;
    EXPECT_NE(out.find(expectedTail), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(<\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>)"))) << out;
}

TEST(DebugLog, LinesOfConcurrentThreadsStayWhole) {
    StderrCapture capture;
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                MV_LOG("worker %d line %d payload %s\r\n", t, i, "abcdefghijklmnopqrstuvwxyz");
        });
    }
    for (auto& th : threads) th.join();
    const std::string out = capture.Take();
    // If two threads' writes interleaved, a line would fail this whole-line match. The \r stays in
    // each line because lines are split at \n only.
    const std::regex whole(
        R"(^<P\d{5,}><T\d{5,}><[^>]+>\([^)]+\)<\d{4,}>: worker \d line \d+ payload abcdefghijklmnopqrstuvwxyz\r$)");
    int count = 0;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
        start = end + 1;
    }
    // 8 threads × 100 lines = 800, so no line was lost or merged.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
