// Clock readings, time texts and durations of StdProcessUtil.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>

#include "StdProcessUtil.h"

namespace {

// Names for the four precisions the tests use: seconds, milliseconds, microseconds and
// nanoseconds.
constexpr StdProcessUtil::Time_SecondPrecision kSec = 0, kMilli = 1, kMicro = 2, kNano = 3;

// Every case runs in its own process, so the zone set here is the one the offset cache sees.
void UseZone(const char* zone) {
    // The third argument overwrites any inherited TZ; tzset makes local-time conversions use the
    // new zone at once.
    setenv("TZ", zone, 1);
    tzset();
}

// 2024-03-05T14:07:09 in a zone one hour east of UTC.
constexpr long long kSampleSeconds = 1709644029LL;

TEST(TimeTexts, ScaleConversionTruncatesTowardZeroAndMultiplies) {
    struct Case {
        long long value;
        StdProcessUtil::Time_SecondPrecision from, to;
        long long expected;
    } cases[] = {
        {1999, kMilli, kSec, 1},
        {-1999, kMilli, kSec, -1},
        {2, kSec, kMicro, 2000000},
        {7, kNano, kNano, 7},
        {123456789, kNano, kMilli, 123},
        {5, kMilli, kNano, 5000000},
        {1LL << 62, kSec, kNano, std::numeric_limits<long long>::max()},
    };
    // Converting to a coarser scale truncates toward zero, so -1999 ms gives -1 s and not -2; a
    // result beyond long long, such as 2^62 s in nanoseconds, is clamped to the maximum.
    for (const Case& c : cases)
        EXPECT_EQ(StdProcessUtil::TimeToOtherTimePrecision(c.value, c.from, c.to), c.expected)
            << c.value << " " << c.from << "->" << c.to;
}

TEST(TimeTexts, LocalTimeStringShowsFractionAndZoneOnlyWithTheDefaultFormat) {
    // In POSIX notation "XST-1" is a zone one hour east of UTC with no daylight saving, so every
    // local time shows +0100.
    UseZone("XST-1");
    // A null or empty format selects the default layout, with as many zero-padded fraction digits
    // as the scale has: 5 ms shows as .005 and 7 ns as .000000007.
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kMicro, kSampleSeconds * 1000000 + 42117, nullptr),
              "2024-03-05T14:07:09.042117+0100");
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kSec, kSampleSeconds, ""), "2024-03-05T14:07:09+0100");
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kMilli, kSampleSeconds * 1000 + 5, nullptr),
              "2024-03-05T14:07:09.005+0100");
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kNano, kSampleSeconds * 1000000000LL + 7, nullptr),
              "2024-03-05T14:07:09.000000007+0100");
    // A custom format: no zone; the fraction still follows at a finer scale.
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kSec, kSampleSeconds, "%H:%M"), "14:07");
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kMilli, kSampleSeconds * 1000 + 250, "%H:%M"), "14:07.250");
}

TEST(TimeTexts, LocalTimeStringOfNowHasTheLogLineShape) {
    // With 0 as the time the current clock is read, so only the shape of the text can be checked.
    const std::string text = StdProcessUtil::GetLocalTimeString(kMicro, 0, nullptr);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d{4})")))
        << text;
}

TEST(TimeTexts, OverlongCustomFormatGivesAnEmptyDatePart) {
    const std::string format(300, 'x');
    // A 300-character custom format yields the empty text and not a partial one.
    EXPECT_EQ(StdProcessUtil::GetLocalTimeString(kSec, kSampleSeconds, format.c_str()), "");
}

TEST(TimeTexts, TextsReadBackExactly) {
    UseZone("XST-1");
    // The default format reads the text without a zone as local time in XST-1, so 14:07:09 maps
    // back to kSampleSeconds.
    EXPECT_EQ(StdProcessUtil::StringToTime("2024-03-05T14:07:09.042", nullptr, kMilli),
              kSampleSeconds * 1000 + 42);
    EXPECT_EQ(StdProcessUtil::StringToTime("2024-03-05T14:07:09", nullptr, kSec), kSampleSeconds);
    for (long long t : {kSampleSeconds * 1000000 + 42117, kSampleSeconds * 1000000 + 1}) {
        const std::string text = StdProcessUtil::GetLocalTimeString(kMicro, t, nullptr);
        // The round trip through the default layout, including its +0100 suffix, must keep every
        // microsecond, down to a fraction of 1.
        EXPECT_EQ(StdProcessUtil::StringToTime(text, nullptr, kMicro), t) << text;
    }
    // A format ending in "Z" reads the text as UTC.
    EXPECT_EQ(StdProcessUtil::StringToTime("2024-03-05T13:07:09Z", "%Y-%m-%dT%H:%M:%SZ", kSec),
              kSampleSeconds);
}

TEST(TimeTexts, TextsThatDoNotMatchTheFormatGiveZero) {
    // Text that does not fit the default layout, including one with slashes or only a time of day,
    // yields 0.
    for (const char* text : {"", "yesterday", "2024/03/05 14:07:09", "14:07"})
        EXPECT_EQ(StdProcessUtil::StringToTime(text, nullptr, kMilli), 0) << text;
}

TEST(TimeTexts, OffsetAndConversionsFollowTheZone) {
    UseZone("XST-1");
    // The offset is local time minus UTC in the chosen scale: 3600 s or 3600000 ms one hour east.
    EXPECT_EQ(StdProcessUtil::UTCTimeDiff(kSec), 3600);
    EXPECT_EQ(StdProcessUtil::UTCTimeDiff(kMilli), 3600000);
    // true converts local time to UTC by subtracting the offset and false adds it, so 10000 gives
    // 6400 or 13600.
    EXPECT_EQ(StdProcessUtil::TimeConvert(10000, true, kSec), 6400);
    EXPECT_EQ(StdProcessUtil::TimeConvert(10000, false, kSec), 13600);
    EXPECT_EQ(StdProcessUtil::GetUTCTime(10000, kSec), 6400);
    const long long now = StdProcessUtil::GetLocalTime(kSec);
    // With 0 the current local time is converted; the 2-second margin allows for the clock ticking
    // between calls.
    EXPECT_NEAR(static_cast<double>(StdProcessUtil::GetUTCTime(0, kSec)), static_cast<double>(now - 3600),
                2.0);
}

TEST(TimeTexts, MktimeLeavesTheCallersRecordAlone) {
    UseZone("UTC0");
    struct tm broken = {};
    broken.tm_year = 124;
    broken.tm_mon = 2;
    broken.tm_mday = 5;
    broken.tm_hour = 13;
    broken.tm_isdst = 1;
    const struct tm copy = broken;
    // The fields give 13:00 UTC, one hour before kSampleSeconds; an unchanged tm_isdst afterwards
    // shows the call does not write into the caller's record.
    EXPECT_EQ(StdProcessUtil::mktime(&broken), 1709643600LL);
    EXPECT_EQ(broken.tm_isdst, copy.tm_isdst);
    // A null record gives the current time.
    EXPECT_NEAR(static_cast<double>(StdProcessUtil::mktime(nullptr)), static_cast<double>(time(nullptr)),
                2.0);
}

TEST(TimeTexts, ClocksAgreeAcrossScales) {
    // Read between two readings in seconds, whatever time passes between them.
    const long long sBefore = StdProcessUtil::GetLocalTime(kSec);
    // A millisecond reading taken between two readings in seconds must fall between them, with one
    // second of slack for truncation.
    const long long ms = StdProcessUtil::GetLocalTime(kMilli);
    const long long sAfter = StdProcessUtil::GetLocalTime(kSec);
    EXPECT_GE(ms / 1000, sBefore - 1);
    EXPECT_LE(ms / 1000, sAfter + 1);
    const long long tick = StdProcessUtil::GetTickCount();
    StdProcessUtil::Sleep(30);
    // The tick count must advance by at least the 30 units passed to Sleep.
    EXPECT_GE(StdProcessUtil::GetTickCount() - tick, 30);
    const long long before = StdProcessUtil::GetTickCount();
    StdProcessUtil::Sleep(-5);
    StdProcessUtil::Sleep(0);
    // Neither sleeps (a negative time read as a huge one would not come back in a long while).
    EXPECT_LT(StdProcessUtil::GetTickCount() - before, 30000);
}

TEST(TimeTexts, DurationTexts) {
    struct Case {
        const char* text;
        long long ms;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"1h 30m", 5400000},
        {"2 days", 172800000},
        {"1 month", 2592000000LL},
        {"10 mo", 25920000000LL},
        {"1y", 31536000000LL},
        {"250", 250},
        {"-5s", -5000},
        {"1.5h", 18000001},
        {"10ms", 10},
        {"3min", 180000},
        {"2 milliseconds", 2},
        {"4 MINUTES", 240000},
        {"5-3s", 3005},
        {"no digits", 0},
        {"99999999999999999999999y", std::numeric_limits<long long>::max()},
    };
    // Rules these rows trace: a bare number is milliseconds; units are case-insensitive in short
    // or long form; a month is 30 days and a year 365; parts add up and a leading minus negates; a
    // '.' or an inner '-' separates parts, so "1.5h" is 1 ms plus 5 h and "5-3s" is 5 ms plus 3 s;
    // text without digits gives 0, and overflow is clamped to the maximum.
    for (const Case& c : cases)
        EXPECT_EQ(StdProcessUtil::GetDurationFromString(c.text), c.ms) << (c.text ? c.text : "(null)");
}

TEST(TimeTexts, NextFullHourIsAtMostAnHourAway) {
    UseZone("UTC0");
    const long long before = time(nullptr);
    // The answer is the seconds to the next full hour, in 1..3600; because the clock may tick
    // during the call, the loop below accepts any start between the two readings.
    const long long seconds = StdProcessUtil::GetNextHourlyDurationInSeconds();
    const long long after = time(nullptr);
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, 3600);
    // The answer leads to a full hour from some moment between the two readings of the clock.
    bool fits = false;
    for (long long t = before; t <= after && !fits; ++t)
        fits = (t + seconds) % 3600 == 0;
    EXPECT_TRUE(fits) << before << ".." << after << " + " << seconds;
}

}  // namespace
