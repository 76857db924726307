// Directory walker: hands every entry of a tree to a callback with the verdict of optional include
// and exclude patterns on the entry's name; the callback's answer steers the walk.
#pragma once

#include <vector>

#include "Path.h"
#include "STLUtils.h"
#include "StdStringUtil.h"

// The record handed to a walk's callback.
struct FindData {
    const Path* path = nullptr;  // the entry; valid only during the call
    bool matched = false;        // include and exclude verdict on the entry's name
    // Not null on an entry's first report; null on a folder's second report, after its contents.
    const void* marker = nullptr;

    long long GetFileSize() const;
};

class Finder {
public:
    // Callback answers: 1 stops reading the folder being walked, 2 does not descend into the entry,
    // anything else (0) goes on.
    enum { kContinue = 0, kStopFolder = 1, kSkipFolder = 2 };

    typedef STLUtils::TFunction<int, FindData, Path> Callback;
    typedef int (*PlainCallback)(const FindData&, void*);

    Finder(PlainCallback callback, void* userData, const char* include = nullptr,
           const char* exclude = nullptr, bool simple = false);
    Finder(const Callback& callback, const char* include = nullptr, const char* exclude = nullptr,
           bool simple = false);
    ~Finder();
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    // Builds owned matchers: with simple, a case-insensitive suffix match of the text; otherwise
    // ";"-separated wildcards. A null pattern gives no matcher.
    void SetPattern(const char* include, const char* exclude, bool simple);
    // Matchers handed in here stay the caller's.
    void SetStringMatcher(StdStringMatcher* include, StdStringMatcher* exclude);

    int DoCallback(const FindData& data) const;

    // Walks the tree at root and answers the number of entries reported as matched.
    int StartFind(const Path& root);

    // The non-folder entries whose names matched, in walk order.
    static std::vector<Path> List(const Path& folder, bool recursive, const char* include = nullptr,
                                  const char* exclude = nullptr, bool simple = false);

private:
    int Walk(const Path& root, std::vector<std::pair<unsigned long long, unsigned long long>>& branch);
    bool IsMatched(const std::string& name) const;

    Callback mCallback;
    StdStringMatcher* mInclude = nullptr;
    StdStringMatcher* mExclude = nullptr;
    bool mOwnsMatchers = false;
};
