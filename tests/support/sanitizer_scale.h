// Round counts of the long cases (racers, deep trees, repeated launches): the sanitizers make every
// round several times slower, so their builds run fewer rounds and each case stays far inside its
// CTest time-out on a loaded machine. The normal build keeps the full count.
#pragma once

namespace qvtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// rounds in the normal build; rounds / divisor under a sanitizer, never fewer than one round.
constexpr int SanitizerScaled(int rounds, int divisor) {
    return !kSanitized || divisor <= 1 ? rounds : (rounds / divisor > 0 ? rounds / divisor : 1);
}

}  // namespace qvtest
