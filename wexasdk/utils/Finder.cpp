/*
 * Walks a folder tree depth-first, handing each entry to one callback with the include and exclude
 * verdict on its name; a folder descended into is reported again, with a null marker, after its
 * contents. The callback's answer can end the current folder or keep the walk out of an entry.
 * Matchers from SetPattern are owned by the Finder, those from SetStringMatcher are not.
 */
#include "Finder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "UniqueFd.h"

namespace {

// The marker of an entry's first report; its address is all it carries.
const char kFirstReport = 1;

}  // namespace

Finder::Finder(PlainCallback callback, void* userData, const char* include, const char* exclude, bool simple)
    : mCallback(callback, userData) {
    SetPattern(include, exclude, simple);
}

Finder::Finder(const Callback& callback, const char* include, const char* exclude, bool simple)
    : mCallback(callback) {
    SetPattern(include, exclude, simple);
}

Finder::~Finder() {
    // mOwnsMatchers is still in force here, so owned matchers are deleted.
    SetStringMatcher(nullptr, nullptr);
}

void Finder::SetPattern(const char* include, const char* exclude, bool simple) {
    auto build = [simple](const char* pattern) -> StdStringMatcher* {
        if (pattern == nullptr) {
            return nullptr;
        }
        if (simple) {
            return new StdStringMatcherSimple(pattern, false, StdStringMatcherSimple::kMatchSuffix);
        }
        return new StdStringMatcherWildCard(pattern);
    };
    // Held in unique_ptr so the first matcher is freed if building the second throws.
    std::unique_ptr<StdStringMatcher> includeMatcher(build(include));
    std::unique_ptr<StdStringMatcher> excludeMatcher(build(exclude));
    SetStringMatcher(includeMatcher.release(), excludeMatcher.release());
    // Set after the call, which always clears the flag.
    mOwnsMatchers = true;
}

void Finder::SetStringMatcher(StdStringMatcher* include, StdStringMatcher* exclude) {
    // An old matcher is deleted only when owned and actually replaced; passing the current pointer
    // keeps it.
    if (include != mInclude) {
        if (mOwnsMatchers) {
            delete mInclude;
        }
        mInclude = include;
    }
    if (exclude != mExclude) {
        if (mOwnsMatchers) {
            delete mExclude;
        }
        mExclude = exclude;
    }
    mOwnsMatchers = false;
}

int Finder::DoCallback(const FindData& data) const {
    return mCallback(data);
}

bool Finder::IsMatched(const std::string& name) const {
    // Match answers 0 for a hit: a name matches when the include pattern hits and the exclude
    // pattern misses; a missing matcher imposes nothing.
    return (mInclude == nullptr || mInclude->Match(name) == 0) &&
           (mExclude == nullptr || mExclude->Match(name) != 0);
}

int Finder::StartFind(const Path& root) {
    std::vector<std::pair<unsigned long long, unsigned long long>> branch;
    return Walk(root, branch);
}

int Finder::Walk(const Path& root, std::vector<std::pair<unsigned long long, unsigned long long>>& branch) {
    const Path folder = root.Canonicalize();
    struct stat status;
    if (folder.empty()) {
        return 0;
    }
    // stat follows links, so a link to a folder is walked as a folder. A root that is no folder is
    // reported alone and the callback's answer is ignored.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        if (!folder.Exists()) {
            return 0;
        }
        const Path entry = folder.Parent().Append(folder.FileName());
        const bool matched = IsMatched(folder.FileName().str());
        FindData data;
        data.path = &entry;
        data.matched = matched;
        data.marker = &kFirstReport;
        DoCallback(data);
        return matched ? 1 : 0;
    }
    // A folder already being walked on this branch (reached again through a link) is not entered
    // twice, so link loops end.
    const std::pair<unsigned long long, unsigned long long> identity(status.st_dev, status.st_ino);
    // Only the current branch is checked, so a folder reached by two separate routes is walked
    // twice.
    for (const auto& walked : branch) {
        if (walked == identity) {
            return 0;
        }
    }
    UniqueDir dir(opendir(folder.c_str()));
    if (dir.Get() == nullptr) {
        return 0;
    }
    branch.push_back(identity);
    int count = 0;
    while (struct dirent* item = readdir(dir.Get())) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) {
            continue;
        }
        const std::string name(item->d_name);
        const Path entry = folder.Append(Path(name));
        FindData data;
        data.path = &entry;
        data.matched = IsMatched(name);
        data.marker = &kFirstReport;
        // Counted before the callback, so a matched entry counts even when the answer ends the
        // folder.
        if (data.matched) {
            ++count;
        }
        const int answer = DoCallback(data);
        if (answer == kStopFolder) {
            // Ends only this folder; the parent's walk goes on.
            break;
        }
        if (answer != kSkipFolder && entry.IsDir()) {
            count += Walk(entry, branch);
            FindData after;
            after.path = &entry;
            after.matched = false;
            after.marker = nullptr;
            // The answer to the second report is ignored.
            DoCallback(after);
        }
    }
    branch.pop_back();
    return count;
}

namespace {

struct ListState {
    bool recursive;
    std::vector<Path>* out;
};

int ListCallback(const FindData& data, void* userData) {
    ListState* state = static_cast<ListState*>(userData);
    if (data.marker == nullptr) {
        return Finder::kContinue;
    }
    if (data.path->IsDir()) {
        // Folders are never listed; without recursive their contents are not entered.
        return state->recursive ? Finder::kContinue : Finder::kSkipFolder;
    }
    if (data.matched) {
        state->out->push_back(*data.path);
    }
    return Finder::kContinue;
}

}  // namespace

std::vector<Path> Finder::List(const Path& folder, bool recursive, const char* include, const char* exclude,
                               bool simple) {
    std::vector<Path> found;
    ListState state{recursive, &found};
    Finder finder(ListCallback, &state, include, exclude, simple);
    finder.StartFind(folder);
    return found;
}
