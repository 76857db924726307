// Callables and text/number conversions that the rest of the desktop SDK utility library takes its
// callbacks and settings through.
#pragma once

#include <cstdint>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace STLUtils {

// A copyable callable holding one of three kinds of target, each taking the argument by const
// reference and returning R:
//   kind 1: a plain function that also receives a user-data pointer;
//   kind 2: a member function of C called on an object that the callable does not own;
//   kind 3: a function object, owned on the heap (every copy owns its own clone).
// An empty callable (kind 0) calls nothing and answers R's default value.
template <typename R, typename A, typename C>
class TFunction {
public:
    typedef R (*PlainFunction)(const A&, void*);
    typedef R (C::*MemberFunction)(const A&);
    typedef std::function<R(const A&)> FunctionObject;

    enum Kind { kEmpty = 0, kPlain = 1, kMember = 2, kObject = 3 };

    TFunction() {}

    TFunction(PlainFunction function, void* userData) : mKind(function ? kPlain : kEmpty) {
        mTarget.plain = function;
        mData = function ? userData : nullptr;
    }

    TFunction(MemberFunction function, C* object) : mKind(function ? kMember : kEmpty) {
        mTarget.member = function;
        mData = function ? object : nullptr;
    }

    // Any function object (a lambda, a std::function, a bound call) becomes a kind 3 target.
    template <typename F, typename = typename std::enable_if<
                              !std::is_same<typename std::decay<F>::type, TFunction>::value>::type>
    TFunction(F&& function) : mKind(kObject) {
        mTarget.object = new FunctionObject(std::forward<F>(function));
    }

    TFunction(const TFunction& other) { CopyFrom(other); }

    TFunction& operator=(const TFunction& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }

    ~TFunction() { Release(); }

    // Releases an owned function object and leaves the callable empty.
    void Clear() {
        Release();
        mTarget.plain = nullptr;
        mData = nullptr;
        mKind = kEmpty;
    }

    bool IsEmpty() const { return mKind == kEmpty; }
    int GetKind() const { return mKind; }

    R operator()(const A& argument) const {
        switch (mKind) {
            case kEmpty:
                return R();
            case kMember:
                return (static_cast<C*>(mData)->*mTarget.member)(argument);
            case kObject:
                return (*mTarget.object)(argument);
            default:
                return mTarget.plain(argument, mData);
        }
    }

private:
    void Release() {
        if (mKind == kObject) {
            delete mTarget.object;
            mTarget.object = nullptr;
        }
    }

    void CopyFrom(const TFunction& other) {
        mKind = other.mKind;
        mData = other.mData;
        if (other.mKind == kObject) {
            mTarget.object = new FunctionObject(*other.mTarget.object);
        } else {
            mTarget = other.mTarget;
        }
    }

    union Target {
        PlainFunction plain;
        MemberFunction member;
        FunctionObject* object;
    };

    Target mTarget{};
    void* mData = nullptr;
    int mKind = kEmpty;
};

// Converts a value to another type through a string stream: the source is written with formatted
// output and the target read back with formatted input. True when neither step failed; reaching the
// end of the text is no failure. A number read from text stops at the first character that cannot
// continue it.
template <typename S, typename T>
bool ChangeType(const S& source, T& target) {
    std::stringstream stream(std::ios_base::in | std::ios_base::out);
    stream << source;
    if (stream.fail() || stream.bad()) {
        return false;
    }
    stream >> target;
    return !stream.fail() && !stream.bad();
}

// Text to address: the text is read as a hexadecimal number, with or without a leading "0x". The
// address is stored in every case, null when nothing could be read.
template <>
inline bool ChangeType<std::string, void*>(const std::string& source, void*& target) {
    std::stringstream stream(std::ios_base::in | std::ios_base::out);
    stream << source;
    unsigned long long value = 0;
    stream >> std::hex >> value;
    const bool ok = !stream.fail() && !stream.bad();
    if (!ok) {
        value = 0;
    }
    target = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
    return ok;
}

}  // namespace STLUtils
