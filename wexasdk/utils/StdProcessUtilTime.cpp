// Clock readings, time texts and durations of StdProcessUtil.
#include <time.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "STLUtils.h"
#include "StdProcessUtil.h"
#include "StdStringUtil.h"

namespace {

// The scales of a Time_SecondPrecision, each 1000 times finer than the one before.
constexpr int kSeconds = 0;
constexpr int kNanoseconds = 3;

const char kDefaultTimeFormat[] = "%Y-%m-%dT%H:%M:%S";

// No real zone is 30 hours from UTC: the offset has not been worked out yet.
constexpr long long kOffsetUnknown = 108000;
std::atomic<long long> sUTCMinusLocal{kOffsetUnknown};

long long PowerOfThousand(int steps) {
    long long factor = 1;
    for (int i = 0; i < steps; ++i)
        factor *= 1000;
    return factor;
}

int ClampPrecision(int precision) {
    if (precision < kSeconds)
        return kSeconds;
    if (precision > kNanoseconds)
        return kNanoseconds;
    return precision;
}

// Durations far beyond any real use stay at the largest value instead of wrapping around.
long long SaturatingMultiply(long long a, long long b) {
    long long product;
    if (__builtin_mul_overflow(a, b, &product))
        return std::numeric_limits<long long>::max();
    return product;
}

long long SaturatingAdd(long long a, long long b) {
    long long sum;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<long long>::max();
    return sum;
}

}  // namespace

long long StdProcessUtil::GetTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void StdProcessUtil::Sleep(long long milliseconds) {
    if (milliseconds <= 0)
        return;
    struct timespec rest;
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000);
    rest.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
    // A signal cuts the sleep short: sleep the rest.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

long long StdProcessUtil::TimeToOtherTimePrecision(long long value, Time_SecondPrecision from,
                                                   Time_SecondPrecision to) {
    const int source = ClampPrecision(from);
    const int target = ClampPrecision(to);
    if (source == target)
        return value;
    if (target < source)
        return value / PowerOfThousand(source - target);
    long long result;
    if (__builtin_mul_overflow(value, PowerOfThousand(target - source), &result))
        return value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return result;
}

long long StdProcessUtil::GetLocalTime(Time_SecondPrecision precision) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (precision <= kSeconds)
        return now.tv_sec;
    return TimeToOtherTimePrecision(now.tv_sec, kSeconds, precision) +
           TimeToOtherTimePrecision(now.tv_nsec, kNanoseconds, precision);
}

std::string StdProcessUtil::GetLocalTimeString(Time_SecondPrecision precision, long long time,
                                               const char* format) {
    const bool defaultFormat = format == nullptr || *format == '\0';
    if (defaultFormat)
        format = kDefaultTimeFormat;
    const int scale = ClampPrecision(precision);
    if (time <= 0)
        time = GetLocalTime(scale);

    const long long seconds = TimeToOtherTimePrecision(time, scale, kSeconds);
    const time_t whole = static_cast<time_t>(seconds);
    struct tm local;
    std::string text;
    if (localtime_r(&whole, &local) == nullptr)
        return text;
    // A custom format that does not fit gives an empty date part rather than undefined bytes.
    char buffer[128];
    if (strftime(buffer, sizeof buffer, format, &local) > 0)
        text = buffer;

    if (scale > kSeconds) {
        const long long fraction = time - TimeToOtherTimePrecision(seconds, kSeconds, scale);
        char digits[32];
        std::snprintf(digits, sizeof digits, ".%0*lld", 3 * scale, fraction);
        text += digits;
    }
    if (defaultFormat) {
        char zone[16];
        if (strftime(zone, sizeof zone, "%z", &local) > 0)
            text += zone;
    }
    return text;
}

long long StdProcessUtil::StringToTime(const std::string& text, const char* format,
                                       Time_SecondPrecision precision) {
    if (format == nullptr || *format == '\0')
        format = kDefaultTimeFormat;

    std::istringstream stream(text);
    // The program's current C locale; a name the C++ library cannot build falls back to "C".
    try {
        const char* name = std::setlocale(LC_ALL, nullptr);
        stream.imbue(std::locale(name != nullptr ? name : "C"));
    } catch (const std::exception&) {
        stream.imbue(std::locale::classic());
    }
    struct tm parsed;
    std::memset(&parsed, 0, sizeof parsed);
    stream >> std::get_time(&parsed, format);
    if (stream.fail())
        return 0;

    long long seconds = StdProcessUtil::mktime(&parsed);
    const size_t formatLength = std::strlen(format);
    if (formatLength > 0 && format[formatLength - 1] == 'Z')
        seconds += UTCTimeDiff(kSeconds);

    if (precision <= kSeconds)
        return seconds;
    long long result = TimeToOtherTimePrecision(seconds, kSeconds, precision);
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        long long fraction = 0;
        if (!STLUtils::ChangeType(text.substr(dot + 1), fraction))
            fraction = 0;
        result += fraction;
    }
    return result;
}

long long StdProcessUtil::mktime(const tm* brokenDown) {
    if (brokenDown == nullptr)
        return static_cast<long long>(::time(nullptr));
    struct tm copy = *brokenDown;
    copy.tm_isdst = -1;
    return static_cast<long long>(::mktime(&copy));
}

long long StdProcessUtil::UTCTimeDiff(Time_SecondPrecision precision) {
    long long offset = sUTCMinusLocal.load(std::memory_order_relaxed);
    if (offset == kOffsetUnknown) {
        const time_t now = ::time(nullptr);
        struct tm utc;
        gmtime_r(&now, &utc);
        offset = static_cast<long long>(now) - StdProcessUtil::mktime(&utc);
        sUTCMinusLocal.store(offset, std::memory_order_relaxed);
    }
    return TimeToOtherTimePrecision(offset, kSeconds, precision);
}

long long StdProcessUtil::TimeConvert(long long time, bool toUTC, Time_SecondPrecision precision) {
    const long long offset = UTCTimeDiff(precision);
    return toUTC ? time - offset : time + offset;
}

long long StdProcessUtil::GetUTCTime(long long time, Time_SecondPrecision precision) {
    if (time <= 0)
        time = GetLocalTime(precision);
    return time - UTCTimeDiff(precision);
}

long long StdProcessUtil::GetDurationFromString(const char* text) {
    if (text == nullptr || *text == '\0')
        return 0;
    const std::string lower = StdStringUtil::MakeLower(text);
    const bool negative = lower[0] == '-';
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto startsWith = [&lower](size_t pos, const char* word) {
        return lower.compare(pos, std::strlen(word), word) == 0;
    };

    long long total = 0;
    size_t pos = 0;
    while (pos < lower.size()) {
        while (pos < lower.size() && !isDigit(lower[pos]))
            ++pos;
        if (pos == lower.size())
            break;
        long long number = 0;
        while (pos < lower.size() && isDigit(lower[pos])) {
            number = SaturatingAdd(SaturatingMultiply(number, 10), lower[pos] - '0');
            ++pos;
        }
        while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t'))
            ++pos;

        long long unit = 1;
        if (pos < lower.size()) {
            switch (lower[pos]) {
                case 'y':
                    unit = 31536000000LL;
                    break;
                case 'd':
                    unit = 86400000LL;
                    break;
                case 'h':
                    unit = 3600000LL;
                    break;
                case 's':
                    unit = 1000;
                    break;
                case 'm':
                    if (startsWith(pos, "mo"))
                        unit = 2592000000LL;
                    else if (startsWith(pos, "ms") || startsWith(pos, "mil"))
                        unit = 1;
                    else
                        unit = 60000;
                    break;
                default:
                    unit = 1;
                    break;
            }
        }
        total = SaturatingAdd(total, SaturatingMultiply(number, unit));
    }
    return negative ? -total : total;
}

long long StdProcessUtil::GetNextHourlyDurationInSeconds() {
    const time_t now = ::time(nullptr);
    if (now == static_cast<time_t>(-1))
        return -1;
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return -1;
    local.tm_hour += 1;
    local.tm_min = 0;
    local.tm_sec = 0;
    const long long next = StdProcessUtil::mktime(&local);
    if (next == -1)
        return -1;
    return next - static_cast<long long>(now);
}
