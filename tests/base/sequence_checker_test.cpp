/*
 * Tests how a SequenceChecker binds. The first thread that calls CalledOnValidSequence owns the
 * checker, and any other thread is refused. Detach clears the owner, so the next caller takes
 * over.
 */
#include "base/sequence_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool CheckedOnOtherThread(const base::SequenceChecker& checker) {
    bool valid = true;
    // The thread is joined before valid is read, so the result is complete.
    std::thread([&] { valid = checker.CalledOnValidSequence(); }).join();
    return valid;
}

TEST(SequenceChecker, BindsToTheFirstThreadChecked) {
    base::SequenceChecker checker;
    EXPECT_TRUE(checker.CalledOnValidSequence());
    EXPECT_TRUE(checker.CalledOnValidSequence());
    EXPECT_FALSE(CheckedOnOtherThread(checker));
    EXPECT_TRUE(checker.CalledOnValidSequence());  // a refused check does not rebind
}

TEST(SequenceChecker, AnUnboundCheckerBindsToWhicheverThreadComesFirst) {
    base::SequenceChecker checker;
    EXPECT_TRUE(CheckedOnOtherThread(checker));
    // The helper thread bound the checker first, so this thread is now the foreign one.
    EXPECT_FALSE(checker.CalledOnValidSequence());
}

TEST(SequenceChecker, DetachLetsTheNextThreadTakeOver) {
    base::SequenceChecker checker;
    EXPECT_TRUE(checker.CalledOnValidSequence());
    checker.Detach();
    EXPECT_TRUE(CheckedOnOtherThread(checker));
    EXPECT_FALSE(checker.CalledOnValidSequence());
}

TEST(SequenceCheckerDeathTest, AUseFromAnotherThreadEndsTheProcessWhereChecksRun) {
    // The skip message ties these checks to debug and sanitizer builds, so elsewhere the macro is
    // not expected to end the process.
    if (!base::kSequenceChecksOn) GTEST_SKIP() << "sequence checks run in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    base::SequenceChecker checker;
    ZENTRAVO_CHECK_SEQUENCE(checker);
    // The check above bound the checker to this thread, so only the call on the new thread should
    // end the process.
    EXPECT_DEATH(std::thread([&] { ZENTRAVO_CHECK_SEQUENCE(checker); }).join(),
                 "checker used from a thread it does not belong to");
}

}  // namespace
