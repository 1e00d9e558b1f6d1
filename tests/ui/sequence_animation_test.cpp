/*
 * Checks SequenceAnimation's frame stepping and FormatFrameName's formatting, with no window or
 * timer involved. Ticks calls Advance over and over and turns each step into a short token, so a
 * whole run can be compared with one expected line. Frames sets the animation's fields directly,
 * while other tests go through SetAttribute the way a layout does. Every check builds a fresh
 * animation, because Advance keeps its frame and direction between calls.
 */
#include "ui/sequence_animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::FormatFrameName;
using ui::SequenceAnimation;

// Runs `ticks` ticks and writes what each showed: the frame number, "stop" when the run
// ended, "-" when the tick showed nothing. Stops early at "stop".
std::string Ticks(SequenceAnimation& a, int ticks) {
    std::string out;
    for (int t = 0; t < ticks; ++t) {
        const auto step = a.Advance();
        // The separator is added before the stop check, so four frames without loop read "0 1 2 3
        // stop".
        if (!out.empty()) out += ' ';
        if (step.stopTimer) return out + "stop";
        if (!step.frame) {
            out += '-';
            continue;
        }
        // Frames are named "f<number>".
        out += step.frame->substr(1);
    }
    return out;
}

// frameSpan and autoStart keep their defaults; "f%d" gives names like "f3", which Ticks cuts back
// to "3".
SequenceAnimation Frames(int count, bool loop, bool round) {
    SequenceAnimation a;
    a.frameFormat = "f%d";
    a.frameCount = count;
    a.loop = loop;
    a.round = round;
    return a;
}

// Back and forth runs from 0 up to n-1 and down to 1, so n frames repeat every 2*(n-1) ticks: 4
// frames every 6, 2 frames every 2. Without loop, the run stops after frame 1 on the way down and
// does not show 0 again.
TEST(SequenceAnimation, FrameOrderForLoopAndBackAndForth) {
    struct Case {
        int count;
        bool loop, round;
        const char* expected;
    } cases[] = {
        {4, true, false, "0 1 2 3 0 1 2 3 0 1 2 3"},
        {4, false, false, "0 1 2 3 stop"},
        {4, true, true, "0 1 2 3 2 1 0 1 2 3 2 1"},
        {4, false, true, "0 1 2 3 2 1 stop"},
        {2, true, true, "0 1 0 1 0 1 0 1 0 1 0 1"},
        {1, true, false, "0 0 0 0 0 0 0 0 0 0 0 0"},
        {1, false, false, "0 stop"},
        // A single frame back and forth has no frame n-2 to turn to: frame 0 stays.
        {1, true, true, "0 0 0 0 0 0 0 0 0 0 0 0"},
        {1, false, true, "0 stop"},
        // No frames: nothing to show, and the timer is left as it is.
        {0, true, false, "- - - - - - - - - - - -"},
        {-3, false, true, "- - - - - - - - - - - -"},
    };
    for (const auto& c : cases) {
        auto a = Frames(c.count, c.loop, c.round);
        EXPECT_EQ(Ticks(a, 12), c.expected) << "count " << c.count << " loop " << c.loop << " round " << c.round;
    }
}

TEST(SequenceAnimation, TwentySixFramesOfTheProgressPageLoopInOrder) {
    SequenceAnimation a;
    // "%.3d" pads to three digits like "%03d", so frame 7 is "007"; 52 ticks cover two laps and
    // never ask to stop.
    ASSERT_TRUE(a.SetAttribute("sequencebkimage", "res\\mainWnd\\installBtnAnimate\\%.3d.png"));
    ASSERT_TRUE(a.SetAttribute("sequencecount", "26"));
    ASSERT_TRUE(a.SetAttribute("sequenceround", "false"));
    for (int lap = 0; lap < 2; ++lap)
        for (int i = 0; i < 26; ++i) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "res\\mainWnd\\installBtnAnimate\\%03d.png", i);
            auto step = a.Advance();
            ASSERT_FALSE(step.stopTimer);
            // value_or("none") turns a missing frame into a string that never matches, so the
            // failure is reported.
            ASSERT_EQ(step.frame.value_or("none"), expected);
        }
}

TEST(SequenceAnimation, UnusableFrameFormatShowsNothing) {
    // FormatFrameName refuses each of these, so every tick shows nothing and the run never stops.
    for (const char* format : {"", "%s", "f%d%d", "no conversion"}) {
        auto a = Frames(3, true, false);
        a.frameFormat = format;
        EXPECT_EQ(Ticks(a, 4), "- - - -") << format;
    }
}

TEST(SequenceAnimation, TurningBackAfterTheDirectionChangedMidRun) {
    // Shrinking the count while running backwards from a high frame keeps counting down.
    auto a = Frames(6, true, true);
    EXPECT_EQ(Ticks(a, 8), "0 1 2 3 4 5 4 3");
    // After 8 ticks the animation is at frame 3 and counting down. With the count cut to 3 it
    // carries on down through 2, 1 and 0, then turns up.
    a.frameCount = 3;
    EXPECT_EQ(Ticks(a, 6), "2 1 0 1 2 1");
}

TEST(FrameName, FormatsOneIntegerConversion) {
    struct Case {
        const char* format;
        int number;
        const char* expected;
    } cases[] = {
        {"res\\mainWnd\\installBtnAnimate\\%.3d.png", 7, "res\\mainWnd\\installBtnAnimate\\007.png"},
        {"res/a/%.3d.png", 25, "res/a/025.png"},
        {"%03d", 1234, "1234"},
        {"%d", 0, "0"},
        {"%x.png", 255, "ff.png"},
        {"%X", 255, "FF"},
        {"%-4i|", 5, "5   |"},
        {"100%% %u", 3, "100% 3"},
    };
    // An accepted format has one d, i, u, x or X conversion with optional flags, width and
    // precision, and "%%" is a literal percent. The width is only a minimum, so 1234 keeps all
    // four digits.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFrameName(c.format, c.number).value_or("<none>"), c.expected) << c.format;
}

TEST(FrameName, RefusesFormatsThatWouldReadOtherArguments) {
    for (const char* format : {"%s", "%n", "%p", "%f", "%ld", "%lld", "%hd", "%*d", "%.*d", "%d %d", "%d%s", "%",
                               "abc%", "plain", "%%", "%c"})
        EXPECT_FALSE(FormatFrameName(format, 1)) << format;
}

TEST(FrameName, CutAt260Characters) {
    // 300 letters come before the number, so the cut at 260 characters drops the number entirely.
    const std::string longFormat = std::string(300, 'a') + "%d";
    EXPECT_EQ(FormatFrameName(longFormat, 1).value(), std::string(260, 'a'));
    // Characters, not bytes: a Chinese name is cut on a character boundary.
    std::string chinese;
    for (int i = 0; i < 270; ++i) chinese += "帧";
    const auto cut = FormatFrameName(chinese + "%d", 1).value();
    // That character takes 3 bytes in UTF-8, so 260 whole characters make 780 bytes.
    EXPECT_EQ(cut.size(), 260u * 3);
}

TEST(SequenceAnimation, LayoutAttributes) {
    SequenceAnimation a;
    // Defaults of the label.
    EXPECT_EQ(a.frameSpan, 30);
    EXPECT_TRUE(a.loop);
    EXPECT_FALSE(a.autoStart);
    EXPECT_FALSE(a.round);

    // Only this attribute name is compared with its case; the others below match in any case.
    EXPECT_FALSE(a.SetAttribute("SequenceBkImage", "x%d")) << "this name is matched exactly";
    EXPECT_EQ(a.frameFormat, "");
    EXPECT_TRUE(a.SetAttribute("sequencebkimage", "x%d"));
    EXPECT_EQ(a.frameFormat, "x%d");

    EXPECT_TRUE(a.SetAttribute("SEQUENCECOUNT", "26"));
    EXPECT_TRUE(a.SetAttribute("SequenceSpan", "45"));
    EXPECT_TRUE(a.SetAttribute("AutoStart", "true"));
    EXPECT_TRUE(a.SetAttribute("SequenceRound", "yes"));
    EXPECT_TRUE(a.SetAttribute("SequenceLoop", "False"));
    EXPECT_EQ(a.frameCount, 26);
    EXPECT_EQ(a.frameSpan, 45);
    EXPECT_TRUE(a.autoStart);
    EXPECT_TRUE(a.round) << "anything but \"false\" is true";
    EXPECT_TRUE(a.loop) << "\"False\" is not \"false\"";
    EXPECT_TRUE(a.SetAttribute("sequenceloop", "false"));
    EXPECT_FALSE(a.loop);

    // Only leading digits count: "12abc" gives 12 and "x" gives 0, and both are still accepted.
    EXPECT_TRUE(a.SetAttribute("sequencecount", "12abc"));
    EXPECT_EQ(a.frameCount, 12);
    EXPECT_TRUE(a.SetAttribute("sequencecount", "x"));
    EXPECT_EQ(a.frameCount, 0);
    // Base-control attributes return false, leaving them to the caller.
    EXPECT_FALSE(a.SetAttribute("bkimage", "y.png"));
    EXPECT_FALSE(a.SetAttribute("name", "progressAnLb"));
}

}  // namespace
