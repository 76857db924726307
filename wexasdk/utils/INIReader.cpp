#include "INIReader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "FolderWalk.h"
#include "STLUtils.h"
#include "StdStringUtil.h"
#include "UniqueFd.h"

namespace {

const char kWhiteSpace[] = " \t\r\n";
const char kDefaultFile[] = "default.ini";
// An INI file larger than this is not a settings file: it reads as unreadable.
const off_t kMaxFileSize = 16 * 1024 * 1024;

enum class ReadOutcome { kRead, kMissing, kRefused };

// The file's text. The file is opened without following a link and without blocking, and read only
// when it is a regular file of a sensible size; anything else is refused and reads as empty. The
// shared default file in "/tmp" counts only when root or this process's user made it: anyone may
// leave a file there. A byte order mark is skipped and the text ends at its first zero byte, as
// for any text file of the library.
ReadOutcome ReadSettingsText(const Path& file, bool sharedDefault, std::string& text) {
    text.clear();
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kRefused;
    }
    struct stat status;
    if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxFileSize ||
        (sharedDefault && status.st_uid != 0 && status.st_uid != geteuid())) {
        return ReadOutcome::kRefused;
    }
    char buffer[65536];
    while (text.size() <= static_cast<size_t>(kMaxFileSize)) {
        const ssize_t got = read(fd.Get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            text.clear();
            return ReadOutcome::kRefused;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    if (text.size() > static_cast<size_t>(kMaxFileSize)) {
        text.clear();
        return ReadOutcome::kRefused;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    text.resize(std::min(text.size(), text.find('\0')));
    return ReadOutcome::kRead;
}

template <typename Number>
std::string Normalised(const std::string& value) {
    Number number = 0;
    STLUtils::ChangeType(value, number);
    std::string text;
    STLUtils::ChangeType(number, text);
    return text;
}

// Blanks the reader trims from either end of a section name, a key and a value.
const char kBlanks[] = " \t";

bool HoldsLineBreakOrZero(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool HasOuterBlank(const std::string& text) {
    return !text.empty() &&
           (std::strchr(kBlanks, text.front()) != nullptr || std::strchr(kBlanks, text.back()) != nullptr);
}

// Whether the written form of the entry reads back as exactly this section, key and value. A line
// break would start a line of its own (a forged section or key), a zero byte ends the file's text,
// "=" in a key moves the rest into the value, "]" in a section name or "[" at either end of it is
// taken for a bracket, a key that begins with "[" or "#" reads as a section line or a comment, and
// blanks at either end are trimmed.
bool ReadsBackExactly(const std::string& section, const std::string& key, const std::string& value) {
    if (HoldsLineBreakOrZero(section) || section.find(']') != std::string::npos || HasOuterBlank(section) ||
        (!section.empty() && (section.front() == '[' || section.back() == '['))) {
        return false;
    }
    if (key.empty() || HoldsLineBreakOrZero(key) || key.find('=') != std::string::npos ||
        HasOuterBlank(key) || key.front() == '[' || key.front() == '#') {
        return false;
    }
    return !HoldsLineBreakOrZero(value) && !HasOuterBlank(value);
}

}  // namespace

INIReader::INIReader() {}

INIReader::~INIReader() {
    Save();
}

Path INIReader::GetFilePath(const char* fileName) const {
    if (fileName == nullptr || *fileName == '\0') {
        return Path::GetTempPath().Append(Path(kDefaultFile));
    }
    return Path(fileName);
}

std::string INIReader::GetScope(const char* section) const {
    return section ? std::string(section) : std::string();
}

int INIReader::ReadFromFile(const char* fileName) {
    const Path target = GetFilePath(fileName);
    if (!mFile.empty() && target == mFile) {
        // Reading the same file again drops unsaved changes instead of writing them.
        mFile = Path();
        mModified = false;
    }
    std::string text;
    const bool sharedDefault = fileName == nullptr || *fileName == '\0';
    const ReadOutcome outcome = ReadSettingsText(target, sharedDefault, text);
    const int count = ReadFromString(text);
    // A refused file is never written: the reader stays unbound, and saving to it is refused, so
    // that a file that was not read is not replaced by the few keys set since.
    mRefused = outcome == ReadOutcome::kRefused ? target : Path();
    mFile = outcome == ReadOutcome::kRefused ? Path() : target;
    return count;
}

int INIReader::ReadFromString(const std::string& text) {
    Save();
    mSections.clear();
    mModified = false;
    std::vector<std::string> lines;
    StdStringUtil::SplitString(lines, text, "\r\n", false, -1);
    std::string section;
    int count = 0;
    for (const std::string& raw : lines) {
        const std::string line = StdStringUtil::Trim(raw, kWhiteSpace, true, true);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            section =
                StdStringUtil::Trim(StdStringUtil::Trim(line, "[]", true, true), kWhiteSpace, true, true);
            continue;
        }
        std::vector<std::string> pieces;
        StdStringUtil::SplitString(pieces, line, "=", false, 1);
        if (pieces.empty()) {
            continue;  // a line of "=" signs only holds no key
        }
        const std::string key = StdStringUtil::Trim(pieces[0], kWhiteSpace, true, true);
        const std::string value =
            pieces.size() > 1 ? StdStringUtil::Trim(pieces[1], kWhiteSpace, true, true) : std::string();
        mSections[section][key] = value;
        ++count;
    }
    return count;
}

std::string INIReader::WriteToString() const {
    std::string text;
    for (const auto& section : mSections) {
        text += "[" + section.first + "]\n";
        for (const auto& entry : section.second) {
            text += entry.first + "=" + entry.second + "\n";
        }
    }
    return text;
}

bool INIReader::WrtieToFile(const char* fileName) const {
    if (!mRefused.empty() && GetFilePath(fileName) == mRefused) {
        return false;
    }
    const std::string text = WriteToString();
    // Written from the file's own folder, reached without following a link: the file is saved
    // where its path names it or not at all, whoever can change a folder on the way.
    return FolderWalk::ReplaceFile(GetFilePath(fileName).str(), text.data(), text.size(), ".saving");
}

bool INIReader::Save() {
    const bool modified = mModified;
    mModified = false;
    bool result = false;
    if (modified) {
        if (mFile.empty()) {
            result = true;
        } else if (!mSections.empty()) {
            result = WrtieToFile(mFile.c_str());
        } else {
            result = FolderWalk::RemoveFile(mFile.str());
        }
    }
    mFile = Path();
    return result;
}

std::string INIReader::GetValue(const std::string& key, const char* section) const {
    const auto found = mSections.find(GetScope(section));
    if (found == mSections.end()) {
        return std::string();
    }
    const auto entry = found->second.find(key);
    return entry == found->second.end() ? std::string() : entry->second;
}

bool INIReader::SetValue(const std::string& key, const std::string& value, const char* type,
                         const char* section) {
    std::string text = value;
    if (type != nullptr && strcasecmp(type, "int") == 0) {
        text = Normalised<int>(value);
    } else if (type != nullptr && strcasecmp(type, "long long") == 0) {
        text = Normalised<long long>(value);
    }
    // What the file could not give back is refused, so a save never writes a forged or lost entry.
    if (!ReadsBackExactly(GetScope(section), key, text)) {
        return false;
    }
    if (GetValue(key, section) == text) {
        return false;
    }
    mSections[GetScope(section)][key] = text;
    mModified = true;
    return true;
}

bool INIReader::RemoveKey(const std::string& key, const char* section) {
    const auto found = mSections.find(GetScope(section));
    if (found == mSections.end()) {
        return false;
    }
    if (found->second.erase(key) == 0) {
        return false;
    }
    if (found->second.empty()) {
        mSections.erase(found);
    }
    mModified = true;
    return true;
}
