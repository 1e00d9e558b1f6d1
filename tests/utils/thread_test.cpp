/*
 * Tests Utils::Thread and Utils::Exception. A Thread is created suspended with an owner pointer, a
 * name and a body; Resume starts the body once, Join waits for it and clears the identifier and
 * handle, and the destructor waits for a resumed body but never runs one that was not resumed.
 * Tests that record values inside the body read them only after Join or after the thread object is
 * gone.
 */
#include "utils/thread.h"
#include "utils/exception.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/debug_log.h"
#include "platform/clock.h"
#include "support/stderr_capture.h"
#include "support/wait_until.h"

namespace {

TEST(Thread, BodyRunsOnlyAfterResumeWithItsParameter) {
    std::atomic<int> runs{0};
    int owner = 7;
    // Written by the worker and read only after Join, which orders the two accesses.
    void* seen = nullptr;
    Utils::Thread thread(&owner, "ABDEF", [&](void* p) {
        seen = p;
        ++runs;
    });
    ASSERT_TRUE(thread.HasHandle());
    // A body that ran without being resumed would show within this time.
    testsupport::WaitUntil([&] { return runs.load() != 0; }, std::chrono::milliseconds(50));
    EXPECT_EQ(runs.load(), 0) << "a new thread is suspended";
    EXPECT_TRUE(thread.Resume());
    // Resume succeeds only on the suspended thread, so a second call returns false.
    EXPECT_FALSE(thread.Resume()) << "a running thread cannot be resumed twice";
    thread.Join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(seen, &owner);
}

// The worker's lines frame its body, tagged with the wrapper's function and the worker's id.
TEST(Thread, BodyIsFramedByBeginAndEndLines) {
    std::string log;
    uint32_t workerId = 0;
    {
        // The capture lives only inside this block, and Take is called before the block ends.
        testsupport::StderrCapture capture;
        Utils::Thread thread(nullptr, "ABDEF", [&](void*) { MV_LOG("inside\r\n"); });
        workerId = thread.Id();
        thread.Resume();
        thread.Join();
        log = capture.Take();
    }
    char tid[16];
    // Formats the id as the log tags it, for example id 42 as "<T00042>".
    std::snprintf(tid, sizeof tid, "<T%05u>", workerId);
    const size_t begin = log.find("(Utils::Thread::CallBack)<");
    const size_t inside = log.find(">: inside\r\n");
    // rfind picks the last line tagged with the wrapper's function, which must come after the
    // body's own line.
    const size_t end = log.rfind("(Utils::Thread::CallBack)<");
    ASSERT_NE(begin, std::string::npos) << log;
    EXPECT_NE(log.find(": THREAD BEGIN\r\n", begin), std::string::npos) << log;
    EXPECT_LT(begin, inside);
    EXPECT_LT(inside, end);
    EXPECT_NE(log.find(": THREAD END\r\n", end), std::string::npos) << log;
    EXPECT_NE(log.find(tid), std::string::npos) << log;
}

TEST(Thread, JoinClearsTheIdentifierAndIsIdempotent) {
    Utils::Thread thread(nullptr, "ABDEF", [](void*) {});
    EXPECT_NE(thread.Id(), 0u);
    thread.Resume();
    thread.Join();
    // After Join the identifier is 0xFFFFFFFF, whereas before it is non-zero.
    EXPECT_EQ(thread.Id(), 0xFFFFFFFFu);
    EXPECT_FALSE(thread.HasHandle());
    thread.Join();
    EXPECT_FALSE(thread.Resume());
}

TEST(Thread, NamesForDebuggers) {
    struct Case {
        std::string given;
        bool numbered;
    };
    // An empty name gives a debugger name of "t" followed by the thread id.
    for (const Case& c : {Case{"ABDEF", false}, Case{"UnInstaller", false}, Case{"", true}}) {
        std::string kernelName;
        Utils::Thread thread(nullptr, c.given, [&](void*) {
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            kernelName = buffer;
        });
        const std::string expected = c.numbered ? "t" + std::to_string(thread.Id()) : c.given;
        EXPECT_EQ(thread.DebuggerName(), expected);
        thread.Resume();
        thread.Join();
        // Linux keeps at most 15 characters of a thread name, so the kernel's name is compared
        // with the first 15 of the expected one.
        EXPECT_EQ(kernelName, expected.substr(0, 15));
    }
}

TEST(Thread, DestructorWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        Utils::Thread thread(nullptr, "ABDEF", [&](void*) {
            // The 100 ms sleep means a destructor that returned before the body ended would leave
            // finished false.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        thread.Resume();
    }
    EXPECT_TRUE(finished.load());
}

TEST(Thread, NeverResumedThreadDoesNotHangItsOwner) {
    std::atomic<bool> ran{false};
    {
        Utils::Thread thread(nullptr, "ABDEF", [&](void*) { ran = true; });
    }
    EXPECT_FALSE(ran.load());
}

TEST(Thread, KnowsItsOwnThread) {
    std::atomic<bool> inside{false};
    Utils::Thread* self = nullptr;
    // self is set after construction but before Resume, so the body never sees it null.
    Utils::Thread thread(nullptr, "ABDEF", [&](void*) { inside = self->IsCurrentThread(); });
    self = &thread;
    EXPECT_FALSE(thread.IsCurrentThread());
    thread.Resume();
    thread.Join();
    EXPECT_TRUE(inside.load());
}

TEST(Exception, MessageOrUnknown) {
    EXPECT_STREQ(Utils::Exception().what(), "Unknown exception");
    // An empty message is treated like no message.
    EXPECT_STREQ(Utils::Exception("").what(), "Unknown exception");
    Utils::Exception original("pipe failed");
    Utils::Exception copy = original;
    EXPECT_STREQ(copy.what(), "pipe failed");
}

}  // namespace
