/*
 * Checks the static helpers of StdProcessUtil against what the kernel and C library report:
 * process and thread ids, thread names, module lookup, error texts, the debugger test and console
 * output. WaitForCondition takes a Condition that wraps a callback with an optional data pointer,
 * the pointer handed to it, a time-out and a poll interval in milliseconds. The wait tests show
 * that the condition is tested once before any sleep and that a poll interval of 0 means a tenth
 * of the time-out.
 */
#include "StdProcessUtil.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Condition = STLUtils::TFunction<bool, void*, StdProcessUtil>;

// Whole milliseconds since start, truncated, so a wait of 49.9 ms reads as 49.
long long ElapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(StdProcessUtil, IdentityAndFixedAnswers) {
    EXPECT_EQ(StdProcessUtil::GetPid(), getpid());
    EXPECT_EQ(StdProcessUtil::GetThreadId(), syscall(SYS_gettid));
    long long other = 0;
    std::thread([&] { other = StdProcessUtil::GetThreadId(); }).join();
    EXPECT_NE(other, StdProcessUtil::GetThreadId());
    EXPECT_TRUE(StdProcessUtil::Is64BitOS());
    EXPECT_FALSE(StdProcessUtil::IsProcessRunningInSandnoxMode("x"));
    bool is64 = true;
    // is64 starts out true, so the later expectation of false shows that the call wrote it.
    EXPECT_TRUE(StdProcessUtil::Is64BitBinary(Path("/proc/self/exe"), &is64));
    EXPECT_FALSE(is64);
    EXPECT_FALSE(StdProcessUtil::Is64BitBinary(Path("/no/such/file"), nullptr));
    EXPECT_FALSE(StdProcessUtil::IsProcessRunningAsAdminMode(1));
    EXPECT_EQ(StdProcessUtil::IsProcessRunningAsAdminMode(0), getuid() == 0);
    EXPECT_EQ(StdProcessUtil::IsProcessRunningAsSystem(-1), getuid() == 0);
    StdProcessUtil::BringProcessToFront();
}

TEST(StdProcessUtil, ThreadNames) {
    StdProcessUtil::SetThreadName("WEXANamed");
    char name[32] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    EXPECT_STREQ(name, "WEXANamed");
    // A null name leaves the thread's name as it was, so the second read still finds "WEXANamed".
    StdProcessUtil::SetThreadName(nullptr);
    prctl(PR_GET_NAME, name, 0, 0, 0);
    EXPECT_STREQ(name, "WEXANamed");
}

TEST(StdProcessUtil, ModulePathByBareFileName) {
    const Path libc = StdProcessUtil::GetModulePath(0, Path("libc.so.6"));
    EXPECT_FALSE(libc.empty());
    EXPECT_EQ(libc.FileName().str(), "libc.so.6");
    // Only a bare file name is matched: the same library given as a full path answers an empty
    // Path.
    EXPECT_TRUE(StdProcessUtil::GetModulePath(0, Path("/lib/x86_64-linux-gnu/libc.so.6")).empty());
    EXPECT_TRUE(StdProcessUtil::GetModulePath(0, Path("no-such-module.so")).empty());
}

TEST(StdProcessUtil, ErrorTexts) {
    EXPECT_EQ(StdProcessUtil::GetLastErrorString(0), "Error code: 0 (0x0) - Success");
    EXPECT_EQ(StdProcessUtil::GetLastErrorString(2), std::string("Error code: 2 (0x2) - ") + strerror(2));
    errno = EACCES;
    // An argument of -1 or of 0xFFFFFFFF makes the text come from errno: errno 13 gives "Error
    // code: 13 (0xd)". A plain number such as 123456 is printed in decimal and in hex (0x1e240).
    EXPECT_EQ(StdProcessUtil::GetLastErrorString(static_cast<unsigned long>(-1)),
              std::string("Error code: 13 (0xd) - ") + strerror(EACCES));
    errno = ENOENT;
    EXPECT_EQ(StdProcessUtil::GetLastErrorString(0xFFFFFFFFUL),
              std::string("Error code: 2 (0x2) - ") + strerror(2));
    EXPECT_EQ(StdProcessUtil::GetLastErrorString(123456).find("Error code: 123456 (0x1e240) - "), 0u);
}

// Counts each test through the int behind data and answers false, so the wait only ends at its
// time-out.
bool CountCalls(void* const& data, void*) {
    ++*static_cast<int*>(data);
    return false;
}

TEST(StdProcessUtil, WaitForConditionTrueAtOnceDoesNotSleep) {
    // Polled every 300 s: a single sleep would last five minutes.
    const auto start = Clock::now();
    EXPECT_TRUE(StdProcessUtil::WaitForCondition(Condition([](void* const&) { return true; }), nullptr,
                                                 600000, 300000));
    EXPECT_LT(ElapsedMs(start), 60000);
}

TEST(StdProcessUtil, WaitForConditionPollsATenthOfTheTimeOut) {
    int calls = 0;
    const auto start = Clock::now();
    // A 600 ms time-out and a poll interval of 0 give 60 ms slices: one test before sleeping plus
    // at most ten, so 11 calls at most.
    EXPECT_FALSE(StdProcessUtil::WaitForCondition(Condition(CountCalls, nullptr), &calls, 600, 0));
    const long long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 600);
    // One test before waiting, then one per 60 ms slice until the time-out: never more (a slow
    // machine that oversleeps makes fewer).
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 11);
}

TEST(StdProcessUtil, WaitForConditionSeesAChangeMadeByAnotherThread) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flag = true;
    });
    EXPECT_TRUE(StdProcessUtil::WaitForCondition(
        Condition([](void* const& data) { return static_cast<std::atomic<bool>*>(data)->load(); }), &flag,
        120000, 10));
    setter.join();
    // An empty condition never ends a wait early: it sits out the time-out (polled every 5 ms;
    // the stopwatch counts whole milliseconds, so the end may come a fraction short of 50 ms).
    const auto again = Clock::now();
    EXPECT_FALSE(StdProcessUtil::WaitForCondition(Condition(), nullptr, 50, 0));
    EXPECT_GE(ElapsedMs(again), 40);
}

TEST(StdProcessUtil, TracerTestAndConsoleOutput) {
    EXPECT_FALSE(StdProcessUtil::IsDebuggerPresent());
    testing::internal::CaptureStdout();
    StdProcessUtil::OutputDebugString("", true);
    StdProcessUtil::OutputDebugString(nullptr, true);
    // The text is written as it is, not used as a format: "100%s" comes out literally. The empty
    // text and the null pointer write nothing, not even the line end that true adds.
    StdProcessUtil::OutputDebugString("100%s", true);
    StdProcessUtil::OutputDebugString("plain", false);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s\r\nplain");
}

}  // namespace
