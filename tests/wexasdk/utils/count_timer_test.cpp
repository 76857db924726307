/*
 * Exercises CountTimer's static duration formatter and its instance timing. The formatter is
 * driven from a table of milliseconds, a part limit and a milliseconds flag. The timing tests
 * check that UpdateTimeDuration reports due once the interval has passed or when forced, and that
 * it stores the elapsed time only then. They also check that SetTimeDuration turns the timer into
 * a countdown that stops at zero. Time bounds are checked against the test's own steady clock
 * readings rather than trusting the sleeps.
 */
#include "CountTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Sleeps at least ms milliseconds; the tests rely only on that lower bound.
void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(CountTimer, DurationTexts) {
    // One formatter input: milliseconds, the most parts to show, whether milliseconds count, and
    // the exact expected text.
    struct Case {
        long long ms;
        unsigned int parts;
        bool withMs;
        const char* expected;
    };
    // Every non-empty duration text starts with a space. 3723000 ms is 1 h 2 min 3 s, and a limit
    // of 0 showed two parts while a limit of 1 showed one. 400 days reads as 1 year 1 month 5
    // days, so a year counts 365 days and a month 30. Time under a second truncates to 0 unless
    // milliseconds are on. -1 means infinite, and a limit of UINT_MAX gives empty text.
    const Case cases[] = {
        {3723000, 0, false, " 1 hour 2 minutes"},
        {3723000, 1, false, " 1 hour"},
        {0, 0, false, " 0 second"},
        {0, 0, true, " 0 millisecond"},
        {90061001, 4, true, " 1 day 1 hour 1 minute 1 second"},
        {90061001, 5, true, " 1 day 1 hour 1 minute 1 second 1 millisecond"},
        {400LL * 86400000, 0, false, " 1 year 1 month"},
        {400LL * 86400000, 3, false, " 1 year 1 month 5 days"},
        {1500, 0, false, " 1 second"},
        {500, 0, false, " 0 second"},
        {500, 0, true, " 500 milliseconds"},
        {-1, 0, false, "infinite"},
        {5000, static_cast<unsigned int>(-1), false, ""},
    };
    for (const Case& c : cases) {
        // The streamed values name the failing row.
        EXPECT_EQ(CountTimer::SGetString(c.ms, c.parts, c.withMs), c.expected)
            << c.ms << " parts " << c.parts;
    }
}

TEST(CountTimer, UpdateWaitsForTheIntervalUnlessForced) {
    // An interval of an hour is not due within the test, however slowly it runs.
    CountTimer hourly(3600000, false, false);
    SleepMs(20);
    // Not forced and not due, the update returns false and leaves the stored duration at 0.
    EXPECT_FALSE(hourly.UpdateTimeDuration(false));
    EXPECT_EQ(hourly.GetTimeDuration(), 0);
    // Forcing reports due and stores the elapsed time, which is at least the 20 ms slept.
    EXPECT_TRUE(hourly.UpdateTimeDuration(true));
    EXPECT_GE(hourly.GetTimeDuration(), 20);

    // A 100 ms interval comes due, and never before 100 ms have passed as seen from here (measured
    // from before the timer started; 1 ms for rounding to whole milliseconds).
    using Clock = std::chrono::steady_clock;
    const auto before = Clock::now();
    CountTimer timer(100, false, false);
    bool due = false;
    // Polls every 5 ms and gives up after 30 s, so a broken timer fails the final check instead of
    // hanging.
    while (!due && Clock::now() - before < std::chrono::seconds(30)) {
        due = timer.UpdateTimeDuration(false);
        const long long seen =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
        if (due) {
            EXPECT_GE(seen, 99);
            // Once due, the stored duration is the elapsed time: at least the interval and no more
            // than this side measured.
            EXPECT_GE(timer.GetTimeDuration(), 100);
            EXPECT_LE(timer.GetTimeDuration(), seen + 1);
        } else {
            // Until the timer is due, the stored duration stays 0.
            EXPECT_EQ(timer.GetTimeDuration(), 0);
            SleepMs(5);
        }
    }
    EXPECT_TRUE(due);
    EXPECT_TRUE(timer.UpdateTimeDuration(true));
    // GetString formats the stored duration exactly as the static formatter does.
    EXPECT_EQ(timer.GetString(0, true), CountTimer::SGetString(timer.GetTimeDuration(), 0, true));
}

TEST(CountTimer, InfiniteIntervalIsNeverDueAndStartDueIsAtOnce) {
    // An interval of -1 is never due, even with the third flag set. With a finite interval that
    // flag makes the first update due at once, and a zero interval is due at once without it.
    CountTimer never(-1, false, true);
    EXPECT_FALSE(never.UpdateTimeDuration(false));
    CountTimer due(10000, false, true);
    EXPECT_TRUE(due.UpdateTimeDuration(false));
    CountTimer zero(0, false, false);
    EXPECT_TRUE(zero.UpdateTimeDuration(false));
}

TEST(CountTimer, CountdownHoldsTheRemainingTimeAndStopsAtZero) {
    // The -1 interval keeps updates from firing while the countdown runs.
    CountTimer timer(-1, false, false);
    const auto set = std::chrono::steady_clock::now();
    timer.SetTimeDuration(1000);
    SleepMs(300);
    // Passing true reads the remaining time, 1000 minus the elapsed time, so after 300 ms it is at
    // most 700.
    const long long left = timer.GetTimeDuration(true);
    const long long passed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - set).count();
    EXPECT_LE(left, 700);
    // No more time has gone than this side saw pass (1 ms for rounding).
    EXPECT_GE(left, std::max(0LL, 1000 - passed - 1));
    SleepMs(900);
    // After about 1200 ms in total, the remaining time is held at 0 rather than going negative.
    EXPECT_EQ(timer.GetTimeDuration(true), 0);
    // A negative interval set later is not due either.
    timer.SetTimerUpdateDuration(-5);
    EXPECT_FALSE(timer.UpdateTimeDuration(false));
}

}  // namespace
