/*
 * Tests the text protocol read from install and uninstall packages. Chunks are decoded from the
 * announced code page and assembled into whole lines, and each KEY=value line becomes a numbered
 * report passed to a callback. ParsePackageText and ParseUninstallText return a verdict (0 for
 * none, 1 for success, 1000 for failure). An Encode line updates the caller's code page in place
 * for later chunks. CodePageDecoder turns bytes into UTF-8, with U+FFFD for what does not decode,
 * and LineAssembler hands out only complete lines, cutting an overlong one to a bounded length.
 */
#include "install/console_protocol.h"

#include "test_support.h"

using install::CodePageDecoder;
using install::LineAssembler;
using testsupport::Recorder;
using testsupport::Report;

namespace {

// Passing std::ref makes the parser fill this recorder rather than a copy; the verdict is handed
// back only when a pointer is given.
std::vector<Report> ParsePackage(const std::string& text, int& codePage, int* verdict = nullptr) {
    Recorder rec;
    const int v = install::ParsePackageText(text, codePage, std::ref(rec));
    if (verdict) *verdict = v;
    return rec.Reports();
}

TEST(PackageProtocol, EveryKeyAndItsReport) {
    const std::string path = "/opt/Zentravo";
    struct Case {
        std::string line;
        std::vector<Report> expected;
        int verdict;
    };
    // Keys match only case-sensitively at the line start, so indented, lowercase or unknown keys
    // report nothing. Numbers keep their leading part: "7e-1xyz" reads 0.7 and an empty value
    // reads 0. A TopShowDetention of -1 wraps to 2^32 − 1 = 4294967295. Only the last CR is
    // dropped, so "\r\r\n" leaves one CR in the value.
    const std::vector<Case> cases = {
        {"Progress=0.42\n", {{2002, 0.42, ""}}, 0},
        {"Progress= 7e-1xyz\n", {{2002, 0.7, ""}}, 0},
        {"Progress=\n", {{2002, 0.0, ""}}, 0},
        // One CR at the end of a line (CR LF, as packages made on Windows write) is no part of
        // the value: on this system it would be a character of the path.
        {"InstPath=" + path + "\r\n", {{3000, 0.0, path}}, 0},
        {"ExePath=/a/Zentravo.exe\r\n", {{3001, 0.0, "/a/Zentravo.exe"}}, 0},
        {"UninstEp=/a/uninst.ep\r\n", {{3003, 0.0, "/a/uninst.ep"}}, 0},
        {"InstPath=" + path + "\r\r\n", {{3000, 0.0, path + "\r"}}, 0},
        {"InstPath=\n", {{3000, 0.0, ""}}, 0},
        {"State=Success\r\n", {{2003, 0.0, ""}}, 1},
        {"State= Fail \n", {{2004, 0.0, "安装包安装失败"}}, 1000},
        {"State=success\n", {}, 0},
        {"State=Done\n", {}, 0},
        {"InstallVersion=1.2.3\n", {}, 0},
        {"ExePath=/a/Zentravo.exe\n", {{3001, 0.0, "/a/Zentravo.exe"}}, 0},
        {"StartExe=/a/b\n", {{3001, 0.0, "/a/b"}}, 0},
        {"UninstExePath=/a/u\n", {{3002, 0.0, "/a/u"}}, 0},
        {"UninstExe=/a/v\n", {{3002, 0.0, "/a/v"}}, 0},
        {"UninstEp=/a/uninst.ep\n", {{3003, 0.0, "/a/uninst.ep"}}, 0},
        {"Error=磁盘已满\n", {{2004, 1000.0, "磁盘已满"}}, 1000},
        {"TopShowDetention=3000\n", {{3007, 3000.0, ""}}, 0},
        {"TopShowDetention=-1\n", {{3007, 4294967295.0, ""}}, 0},
        {"FinsihCloseDetention=12x\n", {{3008, 12.0, ""}}, 0},
        {"FinishCloseDetention=12\n", {}, 0},  // only the package's own spelling counts
        {"StartUrl=http://x/\n", {{3004, 0.0, "http://x/"}}, 0},
        {"StartupStyle=NonStartup\n", {{3005, 0.0, ""}}, 0},
        {"StartupStyle= AutoStartup\r\n", {{3005, 1.0, ""}}, 0},
        {"StartupStyle=UserStartup\n", {{3005, 2.0, ""}}, 0},
        {"StartupStyle=Sometimes\n", {{3005, 0.0, ""}}, 0},
        {"Message=你好\n", {{3009, 0.0, "你好"}}, 0},
        {"Unknown=1\n \tProgress=0.5\nprogress=0.5\n\n", {}, 0},
        // The first verdict is final: the other lines of the same read are still handled, but
        // never a second verdict.
        {"State=Fail\nMessage=m\nState=Success\n", {{2004, 0.0, "安装包安装失败"}, {3009, 0.0, "m"}}, 1000},
        {"Progress=0.5\r\nState=Success\r\nMessage=done\r\n",
         {{2002, 0.5, ""}, {2003, 0.0, ""}, {3009, 0.0, "done"}},
         1},
        {"Progress=0.5\nState=Success\nState=Success\nError=x\n", {{2002, 0.5, ""}, {2003, 0.0, ""}}, 1},
        {"Error=e\nState=Success\n", {{2004, 1000.0, "e"}}, 1000},
    };
    // Verdict starts at -1, so an expected 0 proves the parser set it rather than left it.
    for (const auto& c : cases) {
        int codePage = 0, verdict = -1;
        EXPECT_EQ(ParsePackage(c.line, codePage, &verdict), c.expected) << c.line;
        EXPECT_EQ(verdict, c.verdict) << c.line;
    }
}

// The limit counts characters, not bytes: 771 three-byte characters (2313 bytes) pass. One more
// character of any kind empties the whole value rather than cutting it, and Error still gives
// verdict 1000.
TEST(PackageProtocol, ValuesOfMoreThan771CharactersReadAsEmpty) {
    const std::string fits = std::string(769, 'a') + "\ra";  // 771 with the carriage return inside
    std::string chinese;
    for (int i = 0; i < 771; ++i) chinese += "中";  // 771 characters, 2313 bytes
    struct Case {
        std::string value;
        std::string expected;
    };
    const Case cases[] = {{fits, fits}, {fits + "b", ""}, {chinese, chinese}, {chinese + "x", ""}};
    for (const auto& c : cases) {
        int codePage = 0;
        EXPECT_EQ(ParsePackage("Message=" + c.value + "\n", codePage), (std::vector<Report>{{3009, 0.0, c.expected}}));
        int verdict = 0;
        EXPECT_EQ(ParsePackage("Error=" + c.value + "\n", codePage, &verdict),
                  (std::vector<Report>{{2004, 1000.0, c.expected}}));
        EXPECT_EQ(verdict, 1000);
    }
}

TEST(PackageProtocol, EncodeSetsTheCodePage) {
    struct Case {
        const char* line;
        int start;
        int expected;
    };
    // Every Encode line sets the page, even from a nonzero start. UTF8 gives 65001 and digits give
    // their leading number (54936abc is 54936). Anything else gives 0, including lowercase utf8,
    // ACP, GBK and an overflowing 99999999999. None of them reports.
    const Case cases[] = {
        {"Encode=UTF8\n", 0, 65001},     {"Encode= ACP \r\n", 65001, 0}, {"Encode=936\n", 0, 936},
        {"Encode=utf8\n", 65001, 0},     {"Encode=GBK\n", 936, 0},       {"Encode=99999999999\n", 936, 0},
        {"Encode=54936abc\n", 0, 54936},
    };
    for (const auto& c : cases) {
        int codePage = c.start;
        EXPECT_TRUE(ParsePackage(c.line, codePage).empty());
        EXPECT_EQ(codePage, c.expected) << c.line;
    }
}

TEST(UninstallProtocol, OnlyItsFourKeys) {
    struct Case {
        std::string text;
        std::vector<Report> expected;
        int verdict;
        int codePage;
    };
    // Uninstall reads only Progress, Error, State and Encode, each with report codes of its own.
    // Error reports value 0, not 1000, and Encode takes only UTF8, so the page stays 0 for 936 and
    // ACP.
    const std::vector<Case> cases = {
        {"Progress=0.5\n", {{5002, 0.5, ""}}, 0, 0},
        {"Progress=\n", {{5002, 0.0, ""}}, 0, 0},
        {"Error=locked\r\n", {{5005, 0.0, "locked"}}, 1000, 0},
        {"State=Success\r\n", {{5003, 0.0, ""}}, 1, 0},
        {"State=Fail\n", {{5005, 0.0, "安装包卸载失败"}}, 1000, 0},
        {"State=success\nInstPath=/x\nMessage=m\nTopShowDetention=1\n", {}, 0, 0},
        {"Encode=UTF8\n", {}, 0, 65001},
        {"Encode=936\n", {}, 0, 0},
        {"Encode=ACP\n", {}, 0, 0},
        // One final report: no verdict after the first is acted on; the read's other lines are.
        {"State=Success\nState=Success\n", {{5003, 0.0, ""}}, 1, 0},
        {"State=Success\nState=Fail\nEncode=UTF8\n", {{5003, 0.0, ""}}, 1, 65001},
        {"Error=e\nProgress=1\nState=Success\n", {{5005, 0.0, "e"}, {5002, 1.0, ""}}, 1000, 0},
    };
    for (const auto& c : cases) {
        int codePage = 0;
        Recorder rec;
        EXPECT_EQ(install::ParseUninstallText(c.text, codePage, std::ref(rec)), c.verdict) << c.text;
        EXPECT_EQ(rec.Reports(), c.expected) << c.text;
        EXPECT_EQ(codePage, c.codePage) << c.text;
    }
}

TEST(CodePageDecoder, DecodesAnnouncedPagesAndReplacesWhatDoesNotDecode) {
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        int codePage;
        std::string bytes;
        std::string expected;
    };
    // Each byte or cut sequence that does not decode becomes one U+FFFD (EF BF BD) and decoding
    // goes on, so a bad byte never swallows the line feed after it.
    const std::vector<Case> cases = {
        {936, "\xc4\xe3\xba\xc3", "你好"},  // GBK
        {65001, "你好", "你好"},
        {0, "你好", "你好"},  // the locale's set; the C locale reads as UTF-8
        {1252, "caf\xe9", "caf\xc3\xa9"},
        // A bad byte costs itself only: the lines around it survive.
        {65001, "ok\xff\nState=Fail\n", "ok" + fffd + "\nState=Fail\n"},
        {65001, "Message=caf\xe9\nState=Fail\n", "Message=caf" + fffd + "\nState=Fail\n"},
        {65001, "\xe4\xbd", fffd + fffd},  // cut inside a character
        {936, "\x81", fffd},
        {936, "\x81\nState=Success\n", fffd + "\nState=Success\n"},
        // A page the system does not know keeps the ASCII keys readable.
        {123456, "abc\xc4\n", "abc" + fffd + "\n"},
    };
    CodePageDecoder decoder;
    for (const auto& c : cases)
        EXPECT_EQ(decoder.Decode(c.codePage, c.bytes), c.expected) << c.codePage << " " << c.bytes;
    // After a bad chunk, the next one of the same page decodes from a clean state.
    EXPECT_EQ(decoder.Decode(65001, "\xe4"), fffd);
    EXPECT_EQ(decoder.Decode(65001, "\xbd\xa0"), fffd + fffd);
    EXPECT_EQ(decoder.Decode(65001, "好"), "好");
}

// Add returns the lines the chunk completed, line feeds included, and keeps the rest. TakeRest
// hands out the tail once and leaves nothing behind.
TEST(LineAssembler, HandsOutWholeLinesOnly) {
    LineAssembler lines;
    EXPECT_EQ(lines.Add("Progress=0."), "");
    EXPECT_EQ(lines.Add("42\nState=Su"), "Progress=0.42\n");
    EXPECT_EQ(lines.Add("ccess\r\nMes"), "State=Success\r\n");
    EXPECT_EQ(lines.Add(std::string_view("sage=a\n\0ignored\n", 17)), "Message=a\n");  // a chunk ends at a zero byte
    EXPECT_EQ(lines.Add("tail"), "");
    EXPECT_EQ(lines.TakeRest(), "tail");
    EXPECT_EQ(lines.TakeRest(), "");
}

TEST(LineAssembler, OverlongLineKeepsItsStartAndTheNextLinesSurvive) {
    LineAssembler lines;
    const std::string chunk(1024, 'y');
    std::string out = lines.Add("Message=");
    for (int i = 0; i < 200; ++i) out += lines.Add(chunk);  // 200 KB without a line feed
    out += lines.Add("yyy\nProgress=1\n");
    // The long line is 8 + 200 × 1024 + 3 bytes. Only its first kMaxPending bytes are kept, and
    // its line feed and the next line follow whole. The kept Message is past 771 characters, so it
    // reads as empty.
    ASSERT_EQ(out.size(), LineAssembler::kMaxPending + std::string("\nProgress=1\n").size());
    int codePage = 0, verdict = 0;
    EXPECT_EQ(ParsePackage(out, codePage, &verdict), (std::vector<Report>{{3009, 0.0, ""}, {2002, 1.0, ""}}));
}

}  // namespace
