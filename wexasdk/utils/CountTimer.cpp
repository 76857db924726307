/*
 * Measures milliseconds on the monotonic clock, counting up from the start or down from a set
 * duration, and turns durations into text. A reading is taken only when UpdateTimeDuration finds
 * the interval elapsed or is forced; the getters in between answer the stored value.
 */
#include "CountTimer.h"

#include <time.h>

#include <climits>

#include "STLUtils.h"

namespace {

long long SteadyNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000;
}

// a - b without overflow: the difference saturates at the limits of long long.
long long SaturatingSub(long long a, long long b) {
    long long result = 0;
    // Overflow needs differing signs: a negative b overflows upward, a positive one downward.
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? LLONG_MAX : LLONG_MIN;
    }
    return result;
}

}  // namespace

// Greedy unit sizes in milliseconds: a year counts 365 days and a month 30.
const long long CountTimer::skTimeDuration[7] = {31536000000LL, 2592000000LL, 86400000LL, 3600000LL,
                                                 60000LL,       1000LL,       1LL};
const char* const CountTimer::sktimeNames[7] = {"year",   "month",  "day",        "hour",
                                                "minute", "second", "millisecond"};

CountTimer::CountTimer(long long updateInterval, bool countdown, bool startDue)
    : mStart(SteadyNowMs()),
      mLastUpdate(mStart),
      mDuration(0),
      mUpdateInterval(updateInterval < 0 ? LLONG_MAX : updateInterval),
      mLastStep(0),
      mCountdown(countdown) {
    if (startDue) {
        // Backdates the last update by one interval so the first UpdateTimeDuration is already
        // due; saturation keeps a huge interval from overflowing.
        mLastUpdate = SaturatingSub(mStart, updateInterval);
    }
}

bool CountTimer::UpdateTimeDuration(bool force) {
    const long long now = SteadyNowMs();
    const long long step = SaturatingSub(now, mLastUpdate);
    if (!force && step < mUpdateInterval) {
        return false;
    }
    if (mCountdown) {
        // Only the span since mStart is subtracted, then mStart moves to now, so each span counts
        // once: 5000 left, start 1000, now 3000 leaves 3000.
        mDuration -= now - mStart;
        if (mDuration < 0) {
            mDuration = 0;
        }
        mStart = now;
    } else {
        mDuration = now - mStart;
    }
    mLastStep = step;
    mLastUpdate = now;
    return true;
}

long long CountTimer::GetTimeDuration() const {
    return mDuration;
}

long long CountTimer::GetTimeDuration(bool force) {
    UpdateTimeDuration(force);
    return mDuration;
}

void CountTimer::SetTimeDuration(long long ms) {
    // Time since mStart, even from before this call, is subtracted at the next reading.
    mCountdown = true;
    mDuration = ms;
}

void CountTimer::SetTimerUpdateDuration(long long ms) {
    mUpdateInterval = ms < 0 ? LLONG_MAX : ms;
}

std::string CountTimer::GetString(unsigned int parts, bool withMilliseconds) const {
    return SGetString(mDuration, parts, withMilliseconds);
}

std::string CountTimer::SGetString(long long ms, unsigned int parts, bool withMilliseconds) {
    if (ms < 0) {
        return "infinite";
    }
    // A parts value of 2^31 or more reads as negative and gives the empty text.
    if (static_cast<int>(parts) < 0) {
        return std::string();
    }
    if (parts == 0) {
        parts = 2;
    }
    long long counts[7];
    long long rest = ms;
    for (int i = 0; i < 7; ++i) {
        counts[i] = rest / skTimeDuration[i];
        rest %= skTimeDuration[i];
    }
    const int units = withMilliseconds ? 7 : 6;
    std::string text;
    unsigned int pieces = 0;
    // Zero units are skipped without using a part, except the last unit when nothing is written
    // yet: 500 ms without milliseconds reads " 0 second", and 90061000 with 2 parts reads " 1 day
    // 1 hour".
    for (int i = 0; i < units && pieces < parts; ++i) {
        if (counts[i] == 0 && !(pieces == 0 && i == units - 1)) {
            continue;
        }
        std::string number;
        STLUtils::ChangeType(counts[i], number);
        text += " " + number + " " + sktimeNames[i];
        if (counts[i] > 1) {
            text += "s";
        }
        ++pieces;
    }
    return text;
}
