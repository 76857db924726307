/*
 * Holds a narrow string behind a pointer to WEXAStringImpl that may be null, so a WEXAString can
 * be null (c_str gives null) apart from being empty. The impl keeps the text as given, converts it
 * from UTF-8 to a wide copy through iconv only when asked, and drops that copy whenever the text
 * is set again. Wide input goes through iconv back to UTF-8 before it is stored. Comparison,
 * concatenation and trimming all work on the stored bytes.
 */
#include "WEXAString.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

#include "STLUtils.h"
#include "StdStringUtil.h"

namespace Quorvex {
namespace WEXADesktopSDK {

namespace {

// Runs one whole conversion of `input` (length bytes); true when iconv converted all of it.
bool Convert(const char* to, const char* from, const char* input, size_t length, char* output,
             size_t outputSize) {
    // A new converter for each call means no conversion state carries over from one call to the
    // next.
    iconv_t converter = ::iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    char* out = output;
    size_t outLeft = outputSize;
    // inLeft counts the terminator as well, so a successful conversion writes it too; any error
    // returns -1, and callers then ignore what was written.
    size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    return result != static_cast<size_t>(-1);
}

}  // namespace

WEXAStringImpl::WEXAStringImpl(const char* text) : mText(text == nullptr ? "" : text) {}

void WEXAStringImpl::SetString(const char* text) {
    mText = text == nullptr ? "" : text;
    // Drops the cached wide copy so the next GetStringW converts the new text.
    mWide.clear();
}

const wchar_t* WEXAStringImpl::GetStringW() {
    // Empty text skips conversion and gives an empty wide string; after a failed conversion mWide
    // stays empty, so the next call tries again.
    if (!mWide.empty() || mText.empty()) {
        return mWide.c_str();
    }
    // One wide character per input byte is always enough room.
    std::vector<wchar_t> buffer(mText.size() + 1, L'\0');
    if (Convert("WCHAR_T", "UTF-8", mText.c_str(), mText.size() + 1, reinterpret_cast<char*>(buffer.data()),
                buffer.size() * sizeof(wchar_t))) {
        // Forces a terminator at the end of the buffer, whatever iconv wrote.
        buffer.back() = L'\0';
        mWide = buffer.data();
    }
    return mWide.c_str();
}

WEXAString::WEXAString(const char* text) {
    SetString(text);
}

WEXAString::WEXAString(double number) {
    std::string text;
    STLUtils::ChangeType<double, std::string>(number, text);
    SetString(text.c_str());
}

// A null source copies as null; otherwise the new impl holds its own copy of the text.
WEXAString::WEXAString(const WEXAString& other)
    : mImpl(other.mImpl == nullptr ? nullptr : new WEXAStringImpl(other.mImpl->GetString())) {}

WEXAString::WEXAString(WEXAString&& other) noexcept : mImpl(other.mImpl) {
    other.mImpl = nullptr;
}

WEXAString& WEXAString::operator=(const WEXAString& other) {
    if (this != &other) {
        // Copying from a null string goes through SetString(nullptr), which frees this impl.
        SetString(other.c_str());
    }
    return *this;
}

WEXAString& WEXAString::operator=(WEXAString&& other) noexcept {
    if (this != &other) {
        delete mImpl;
        mImpl = other.mImpl;
        other.mImpl = nullptr;
    }
    return *this;
}

WEXAString::~WEXAString() {
    delete mImpl;
}

void WEXAString::SetString(const char* text) {
    // Null text frees the impl so c_str reports null; otherwise an existing impl is reused rather
    // than reallocated.
    if (text == nullptr) {
        delete mImpl;
        mImpl = nullptr;
    } else if (mImpl != nullptr) {
        mImpl->SetString(text);
    } else {
        mImpl = new WEXAStringImpl(text);
    }
}

void WEXAString::SetStringW(const wchar_t* text) {
    if (text == nullptr) {
        SetString(nullptr);
        return;
    }
    // Four bytes per wide character (terminator included) hold any character in UTF-8.
    size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    std::vector<char> buffer(bytes, '\0');
    std::string converted;
    // If conversion fails, converted stays empty, so the result is an empty string, not a null
    // one.
    if (Convert("UTF-8", "WCHAR_T", reinterpret_cast<const char*>(text), bytes, buffer.data(),
                buffer.size())) {
        buffer.back() = '\0';
        converted = buffer.data();
    }
    SetString(converted.c_str());
}

const char* WEXAString::c_str() const {
    return mImpl == nullptr ? nullptr : mImpl->GetString();
}

const wchar_t* WEXAString::c_strw() const {
    return mImpl == nullptr ? nullptr : mImpl->GetStringW();
}

size_t WEXAString::size() const {
    return mImpl == nullptr ? 0 : mImpl->size();
}

char WEXAString::operator[](int index) const {
    // An index out of range gives 0 instead of reading past the text.
    if (index < 0 || static_cast<size_t>(index) >= size()) {
        return 0;
    }
    return mImpl->GetString()[index];
}

int WEXAString::compare(const WEXAString& other) const {
    if (this == &other) {
        return 0;
    }
    const bool thisEmpty = size() == 0;
    const bool otherEmpty = other.size() == 0;
    // A null or empty string equals any other null or empty one; a non-empty string sorts after a
    // null one, and a null one sorts before a non-empty one.
    if (!thisEmpty) {
        if (other.mImpl == nullptr) {
            return 1;
        }
    } else {
        if (other.mImpl == nullptr || otherEmpty) {
            return 0;
        }
        if (mImpl == nullptr) {
            return -1;
        }
    }
    const std::string& mine = mImpl->Text();
    const std::string& theirs = other.mImpl->Text();
    const size_t common = mine.size() < theirs.size() ? mine.size() : theirs.size();
    int bytes = std::memcmp(mine.data(), theirs.data(), common);
    if (bytes != 0) {
        return bytes;
    }
    // With an equal common prefix the longer string sorts after: "ab" against "abc" gives -1; the
    // size difference is clamped to the range of int.
    long long difference = static_cast<long long>(mine.size()) - static_cast<long long>(theirs.size());
    if (difference > INT_MAX) {
        return INT_MAX;
    }
    if (difference < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(difference);
}

WEXAString WEXAString::Trim(const WEXAString& chars, bool left, bool right) const {
    std::string text = mImpl == nullptr ? std::string() : mImpl->Text();
    // An empty or null set of characters is passed on as null.
    const char* set = chars.size() == 0 ? nullptr : chars.c_str();
    return WEXAString(StdStringUtil::Trim(text, set, left, right).c_str());
}

WEXAString& WEXAString::append(const WEXAString& other) {
    *this = *this + other;
    return *this;
}

bool operator<(const WEXAString& left, const WEXAString& right) {
    return left.compare(right) < 0;
}
bool operator==(const WEXAString& left, const WEXAString& right) {
    return left.compare(right) == 0;
}
bool operator!=(const WEXAString& left, const WEXAString& right) {
    return left.compare(right) != 0;
}

WEXAString operator+(const WEXAString& left, const WEXAString& right) {
    // A null side adds nothing, and the result always has an impl, even when both sides are null.
    std::string text;
    if (left.c_str() != nullptr) {
        text = left.c_str();
    }
    if (right.c_str() != nullptr) {
        text += right.c_str();
    }
    return WEXAString(text.c_str());
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
