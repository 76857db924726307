// Millisecond stopwatch and countdown on the monotonic clock; every time-out of the library is
// measured with it.
#pragma once

#include <string>

class CountTimer {
public:
    // updateInterval: the least time between two effective updates (negative: never due).
    // countdown: the measured duration counts down instead of up. startDue: the first update is
    // due at once.
    explicit CountTimer(long long updateInterval = -1, bool countdown = false, bool startDue = false);

    // Takes a reading when the update interval has passed since the last one, or always with
    // force. Answers whether a reading was taken.
    bool UpdateTimeDuration(bool force = false);

    // The measured duration as last updated (elapsed time, or remaining time of a countdown).
    long long GetTimeDuration() const;
    // Updates first (with force) and then answers the measured duration.
    long long GetTimeDuration(bool force);

    // Turns the timer into a countdown of ms milliseconds from the last start point.
    void SetTimeDuration(long long ms);
    // Sets the update interval; negative means never due.
    void SetTimerUpdateDuration(long long ms);

    // The measured duration as text, see SGetString.
    std::string GetString(unsigned int parts = 0, bool withMilliseconds = false) const;

    // A duration as text of at most parts units (0 means 2), each piece " <count> <unit>[s]";
    // negative durations read "infinite".
    static std::string SGetString(long long ms, unsigned int parts = 0, bool withMilliseconds = false);

    static const long long skTimeDuration[7];
    static const char* const sktimeNames[7];

private:
    long long mStart;
    long long mLastUpdate;
    long long mDuration;
    long long mUpdateInterval;
    long long mLastStep;
    bool mCountdown;
};
