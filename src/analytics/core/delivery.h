#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

// When records leave: the tracker counts records waiting (PendingCount), remembers whether
// the last batch POST succeeded (LastSendOk), and after every tracking call runs one send
// step, on the caller's thread while sends succeed and on a detached thread once one failed,
// so that a caller (often the UI thread) never waits on a collector that is down.
namespace usage_analytics {

// Records added since the last successful flush (changed only atomically).
std::atomic<int32_t>& PendingCount();

bool LastSendOk();
void SetLastSendOk(bool ok);

// The tracker's step after each tracking call. flushNow: up to three FlushAll attempts while
// records are pending; otherwise one more pending record is counted.
void ScheduleSend(bool flushNow);

// The final flush, once per tracker (until OpenDelivery): stages every unsent record first,
// then waits for send steps still running on detached threads (those not yet started skip
// their flush), then up to three FlushAll attempts while records are pending, under the send
// mutex; each delivered batch leaves the staging file. All of it ends within
// kShutdownSendTime, whatever the collector or a proxy does: what is unsent stays queued
// (and staged).
inline constexpr std::chrono::milliseconds kShutdownSendTime{1000};
void ShutdownFlush();

// Waits until no send step runs on a detached thread.
void WaitForDetachedSends();
// Detached send steps that have not finished yet.
int DetachedSendsRunning();

// The crash path. BeginCrashDelivery stops the send steps after tracking calls from running
// (a detached one would never finish before the process ends); CrashFlush then stages every
// unsent record first (a batch another thread has under way included), so that they survive a
// send that the crash handler's time bound cuts off, and sends them on the calling thread,
// each delivered batch leaving the staging file. A flush that the crashed thread itself was in
// is not waited for: the records stay staged.
// True when everything was sent.
void BeginCrashDelivery();
bool CrashFlush();

// Lets detached send steps flush again after a shutdown flush (a new tracker starts).
void OpenDelivery();

// A fresh process state: nothing pending, the last send counted as failed, no shutdown.
void ResetDeliveryState();

}  // namespace usage_analytics
