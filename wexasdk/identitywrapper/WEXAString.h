// The 8-bit (UTF-8) string type of the desktop SDK's message interface, with a wide copy made on
// demand. A string without an implementation is the null string: its c_str() is null.
#pragma once

#include <cstddef>
#include <string>

namespace Quorvex {
namespace WEXADesktopSDK {

class WEXAStringImpl {
public:
    explicit WEXAStringImpl(const char* text);

    size_t size() const { return mText.size(); }
    void SetString(const char* text);
    const char* GetString() const { return mText.c_str(); }
    // The wide copy of the text, converted when needed; empty when the text does not convert.
    const wchar_t* GetStringW();
    int compare(const WEXAStringImpl& other) const { return mText.compare(other.mText); }

    operator std::string() const { return mText; }
    operator std::string&() { return mText; }
    const std::string& Text() const { return mText; }

private:
    std::string mText;
    std::wstring mWide;  // cache of the text's wide form; emptied whenever the text changes
};

class WEXAString {
public:
    WEXAString() = default;
    WEXAString(const char* text);  // NOLINT: strings are built from C texts everywhere
    explicit WEXAString(double number);
    WEXAString(const WEXAString& other);
    WEXAString(WEXAString&& other) noexcept;
    WEXAString& operator=(const WEXAString& other);
    WEXAString& operator=(WEXAString&& other) noexcept;
    ~WEXAString();

    // Null makes the string null again.
    void SetString(const char* text);
    // The wide text converted to UTF-8; a failed conversion sets the empty text.
    void SetStringW(const wchar_t* text);

    const char* c_str() const;
    const wchar_t* c_strw() const;
    size_t size() const;
    // The byte at the index, or 0 outside the text.
    char operator[](int index) const;
    // A null and an empty string compare equal; otherwise as std::string orders the texts.
    int compare(const WEXAString& other) const;
    // A null or empty character set means blanks, tabs, carriage returns and line feeds.
    WEXAString Trim(const WEXAString& chars, bool left, bool right) const;
    WEXAString& append(const WEXAString& other);

private:
    WEXAStringImpl* mImpl = nullptr;
};

bool operator<(const WEXAString& left, const WEXAString& right);
bool operator==(const WEXAString& left, const WEXAString& right);
bool operator!=(const WEXAString& left, const WEXAString& right);
// Never null: a null operand counts as empty.
WEXAString operator+(const WEXAString& left, const WEXAString& right);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
