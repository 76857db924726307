// Text helpers of the desktop SDK utility library: case, trimming, splitting and joining, search and
// replace, hexadecimal dumps, Base64, a bounded copy, and the name matchers used by the directory
// walker. Pure computation: no file, no lock, no state kept between calls.
#pragma once

#include <regex>
#include <string>
#include <vector>

class StdStringUtil {
public:
    static std::string MakeLower(const std::string& text);
    static std::string MakeUpper(const std::string& text);
    // Wide forms: characters outside the single-byte range stay as they are.
    static std::wstring MakeLower(std::wstring text);
    static std::wstring MakeUpper(std::wstring text);

    // Removes leading (left) and trailing (right) characters of the set chars; a null or empty set
    // means blank, tab, carriage return and line feed.
    static std::string Trim(const std::string& text, const char* chars = nullptr, bool left = true,
                            bool right = true);

    // Cuts text at every character of separators and appends the pieces to out. Empty pieces are
    // kept only with keepEmpty (the rest after the last cut is appended whenever it is non-empty).
    // maxSplits below 0 means no limit; 0 and 1 allow one split, n allows n. Returns the number of
    // pieces this call appended.
    static int SplitString(std::vector<std::string>& out, const std::string& text,
                           const std::string& separators, bool keepEmpty = false, int maxSplits = -1);

    // Joins items with separator; empty items are skipped unless keepEmpty.
    static std::string CombineString(const std::vector<std::string>& items, const std::string& separator,
                                     bool keepEmpty = false);

    // Replaces occurrences of find from position start. count above 0 limits the number of
    // replacements; end (all ones: no end) stops the search once a replacement has passed it.
    static std::string FindAndReplace(const std::string& text, const std::string& find,
                                      const std::string& replacement, unsigned long start = 0,
                                      unsigned long end = static_cast<unsigned long>(-1), int count = 0);

    // One line per bytesPerLine bytes: address, hexadecimal column, printable characters, "\r\n".
    // A null or empty buffer, or bytesPerLine 0, gives the empty text.
    static std::string HexDump(const void* data, unsigned long length, long long baseOffset = 0,
                               unsigned int bytesPerLine = 16);

    static std::string Base64Encode(const unsigned char* data, unsigned long length);
    // Decodes until the end, the first "=" or the first character outside the alphabet. Returns the
    // number of bytes in out (which is emptied first).
    static int Base64Decode(const std::string& text, std::vector<unsigned char>& out);

    // The library's native text type is std::string on this platform: both are plain copies.
    static std::string lstringTostring(const std::string& text);
    static std::string StringTolstring(const std::string& text);
};

// Copies at most size-1 bytes of src and a terminating zero into dst. Returns the number of bytes
// copied (not the length of src); nothing is written when dst or src is null or size is 0.
unsigned long long strlcpy(char* dst, const char* src, unsigned long size);

// A name matcher: Match answers 0 for a match.
class StdStringMatcher {
public:
    virtual int Match(const std::string& text) const = 0;
    virtual ~StdStringMatcher() {}
};

class StdStringMatcherSimple : public StdStringMatcher {
public:
    // 0: the whole text, 1: prefix, 2: suffix, 3: contains.
    typedef int MatchType;
    enum { kMatchWhole = 0, kMatchPrefix = 1, kMatchSuffix = 2, kMatchContains = 3 };

    StdStringMatcherSimple(const char* text, bool caseSensitive, MatchType type);

    void SetMatchCase(bool caseSensitive);
    void SetMatchString(const char* text);
    void SetMatchType(MatchType type);

    // Type 0 answers the ordering comparison (0 when equal); the other types 0 or -1.
    int Match(const std::string& text) const override;

private:
    std::string mText;
    std::string mLowerText;
    bool mCaseSensitive;
    MatchType mType;
};

// A regular expression (ECMAScript grammar, always ignoring case). An expression that does not
// compile raises std::regex_error out of the constructor or setter.
class StdStringMatcherRegEx : public StdStringMatcher {
public:
    explicit StdStringMatcherRegEx(const char* expression);

    void SetRegularExpression(const char* expression);

    // 0 when the whole text matches, 1 otherwise.
    int Match(const std::string& text) const override;

    // Searches from *position (0 when position is null) up to the text's first zero byte. Answers
    // the occurrence's distance from the start and stores its length in *position; -1 when there
    // is none (or it is empty, or the start is out of range).
    int Find(const std::string& text, int* position) const;

protected:
    std::regex mExpression;
};

// ";"-separated wildcards ("*" any run, "." literal), matched against whole names ignoring case.
class StdStringMatcherWildCard : public StdStringMatcherRegEx {
public:
    explicit StdStringMatcherWildCard(const char* expression);

    void SetWildCardExpression(const char* expression);
};
