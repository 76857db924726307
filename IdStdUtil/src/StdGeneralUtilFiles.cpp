// File contents, CRC-32, listings and unique file names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <locale>
#include <regex>
#include <set>
#include <utility>

#include "FileDescriptor.h"
#include "WidePath.h"
#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdLocaleTables.h"
#include "IdStdUtil/StdStringUtil.h"

namespace fs = boost::filesystem;

namespace Quorvex {
namespace StdUtil {

namespace {

using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// Reads a whole regular file through an already opened descriptor.
bool ReadAll(int fd, std::string& content) {
    // Reads until read returns 0, with no size limit, and retries reads that EINTR interrupts.
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

// Opens a file from outside: without blocking, close-on-exec, and only when it is a regular file.
UniqueFd OpenRegular(const std::string& path, int flags) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check then drops
    // any descriptor that is not a regular file, so callers' Valid() checks turn away folders,
    // devices and FIFOs.
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.Valid() && (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        fd.Reset();
    }
    return fd;
}

struct FolderId {
    dev_t device;
    ino_t inode;
    // Orders by device, then by inode, so two folders on different file systems that share an
    // inode number stay apart.
    bool operator<(const FolderId& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// Bit 1 of flags lists folders and bit 2 lists regular files; entries of other types are never
// listed.
void ListInto(const fs::path& dir, int flags, bool recursive, std::set<FolderId>& visited,
              std::vector<std::wstring>& result) {
    boost::system::error_code error;
    fs::directory_iterator it(dir, error);
    const fs::directory_iterator end;
    while (!error && it != end) {
        const fs::path entry = dir / it->path().filename();
        // status follows links, so a link to a folder is listed and entered as a folder. Any error
        // stops the listing of this folder, and the entries already added stay.
        const fs::file_status status = fs::status(entry, error);
        if (error) {
            return;
        }
        const bool isFolder = fs::is_directory(status);
        if ((fs::is_regular_file(status) && (flags & 2)) || (isFolder && (flags & 1))) {
            result.push_back(FromPath(entry));
        }
        if (recursive && isFolder) {
            // A folder reached a second time (through a link back up the tree, or two links to
            // one folder) is listed but not entered again.
            struct stat st {};
            // stat follows links, so a link and its target share one id. A folder that stat cannot
            // read is listed but not entered.
            if (::stat(entry.c_str(), &st) == 0 && visited.insert(FolderId{st.st_dev, st.st_ino}).second) {
                ListInto(entry, flags, recursive, visited, result);
            }
        }
        // An error while advancing ends the loop for this folder.
        it.increment(error);
    }
}

}  // namespace

// The lines are appended to whatever the list already holds.
bool StdGeneralUtil::ReadLines(const std::wstring& path, std::list<std::wstring>& lines) {
    // Opened for reading and writing, as the file must be writable.
    const UniqueFd fd = OpenRegular(StdStringUtil::WideToNarrow(path), O_RDWR);
    std::string bytes;
    if (!fd.Valid() || !ReadAll(fd.Get(), bytes)) {
        return false;
    }
    const std::locale locale;
    const Codecvt& codecvt = std::use_facet<Codecvt>(locale);
    std::wstring text(bytes.size(), L'\0');
    std::mbstate_t state{};
    const char* fromNext = bytes.data();
    wchar_t* toNext = &text[0];
    const auto result = codecvt.in(state, bytes.data(), bytes.data() + bytes.size(), fromNext, &text[0],
                                   &text[0] + text.size(), toNext);
    text.resize(static_cast<size_t>(toNext - text.data()));
    // When decoding stops early, the function returns false, but the complete lines decoded so far
    // have still been appended.
    const bool complete = result == Codecvt::ok || result == Codecvt::noconv;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            // The last line, unless decoding stopped inside it.
            if (complete) {
                // Text that ends in '\n' adds a last empty line: "a\n" gives "a" and "".
                lines.push_back(text.substr(start));
            }
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return complete;
}

bool StdGeneralUtil::WriteLines(const std::wstring& path, const std::list<std::wstring>& lines,
                                bool overwrite) {
    const std::string name = StdStringUtil::WideToNarrow(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
    // 0666 is reduced by the umask, and without overwrite, each write goes to the end of the file.
    UniqueFd fd(::open(name.c_str(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                           (overwrite ? O_TRUNC : O_APPEND),
                       0666));
    struct stat st {};
    // A non-regular file is refused before anything is written.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const std::locale locale;
    const Codecvt& codecvt = std::use_facet<Codecvt>(locale);
    std::string bytes;
    for (const auto& line : lines) {
        const std::wstring text = line + L'\n';
        // max_length bytes per wide character is the most out can produce, so the buffer cannot
        // overflow.
        std::string encoded(text.size() * static_cast<size_t>(codecvt.max_length()) + 1, '\0');
        std::mbstate_t state{};
        const wchar_t* fromNext = text.data();
        char* toNext = &encoded[0];
        const auto result = codecvt.out(state, text.data(), text.data() + text.size(), fromNext, &encoded[0],
                                        &encoded[0] + encoded.size(), toNext);
        encoded.resize(static_cast<size_t>(toNext - encoded.data()));
        bytes += encoded;
        if (result != Codecvt::ok && result != Codecvt::noconv) {
            // Like a stream that failed: what follows is not written, and not reported.
            break;
        }
    }
    // All lines are encoded first and then written in a single call.
    WriteAll(fd.Get(), bytes);
    return true;
}

bool StdGeneralUtil::ReadFileBytes(const std::wstring& path, std::vector<char>& bytes) {
    bytes.clear();
    // This overload encodes the path with ToUtf8, while the narrow overload below widens its path
    // first and so passes through here.
    const UniqueFd fd = OpenRegular(StdStringUtil::ToUtf8(path), O_RDONLY);
    std::string content;
    if (!fd.Valid() || !ReadAll(fd.Get(), content)) {
        return false;
    }
    bytes.assign(content.begin(), content.end());
    return true;
}

bool StdGeneralUtil::ReadFileBytes(const std::string& path, std::vector<char>& bytes) {
    return ReadFileBytes(StdStringUtil::NarrowToWide(path), bytes);
}

uint32_t StdGeneralUtil::ComputeCrc32(const std::vector<char>& bytes) {
    // An empty input gives 0, which is also the standard CRC-32 of no bytes.
    if (bytes.empty()) {
        return 0;
    }
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

uint32_t StdGeneralUtil::GetFileCrc32(const std::string& path) {
    std::vector<char> bytes;
    if (!ReadFileBytes(StdStringUtil::NarrowToWide(path), bytes)) {
        // An unreadable file also gives 0, the same value as an empty file.
        return 0;
    }
    return ComputeCrc32(bytes);
}

int64_t StdGeneralUtil::GetFileModificationTime(const std::wstring& path) {
    struct stat st {};
    if (::stat(StdStringUtil::WideToNarrow(path).c_str(), &st) != 0) {
        // Gives 0 when stat fails; the time is in whole seconds since the epoch, and links are
        // followed.
        return 0;
    }
    return static_cast<int64_t>(st.st_mtime);
}

bool StdGeneralUtil::TruncateFile(const std::wstring& path) {
    const fs::path target = ToPath(path);
    // symlink_status treats a dangling link as present. A missing entry returns true and nothing
    // is created.
    if (fs::symlink_status(target).type() == fs::file_not_found) {
        return true;
    }
    // Cut through a descriptor of the entry itself: a link put in the file's place is not followed.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid() || ::ftruncate(fd.Get(), 0) != 0) {
        // Failure is reported by throwing, so this function only ever returns true.
        throw fs::filesystem_error("cannot truncate", target,
                                   boost::system::error_code(errno, boost::system::system_category()));
    }
    return true;
}

bool StdGeneralUtil::CreateParentDirectories(const std::wstring& filePath) {
    try {
        const fs::path parent = ToPath(filePath).parent_path();
        // A bare file name has no parent folder; the throw sends it to the catch below, which
        // reports it and returns false.
        if (parent.empty()) {
            throw fs::filesystem_error(
                "boost::filesystem::create_directories", parent,
                boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
        }
        // create_directories does not fail when the folders already exist.
        fs::create_directories(parent);
        return true;
    } catch (const std::exception& e) {
        // Written below the streams: a standard output that has taken the wide (or the narrow)
        // orientation refuses the other kind, and the second line would be lost.
        std::fflush(stdout);
        WriteAll(STDOUT_FILENO,
                 "Failed to create directories to " + StdStringUtil::WideToNarrow(filePath) + "\n");
        WriteAll(STDOUT_FILENO, std::string("Error:") + e.what() + "\n");
        return false;
    }
}

std::vector<std::wstring> StdGeneralUtil::ListDirectory(const std::wstring& dir, int flags, bool recursive) {
    std::vector<std::wstring> result;
    boost::system::error_code error;
    // An empty dir stands for the current folder.
    fs::path folder = dir.empty() ? fs::current_path(error) : ToPath(dir);
    if (error || !fs::is_directory(folder, error) || error) {
        return result;
    }
    // Made absolute so that every listed path is absolute.
    folder = fs::absolute(folder);
    std::set<FolderId> visited;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        // The start folder is recorded so that a link leading back to it is not entered.
        visited.insert(FolderId{st.st_dev, st.st_ino});
    }
    ListInto(folder, flags, recursive, visited, result);
    return result;
}

std::wstring StdGeneralUtil::GetUniqueFilePath(const std::wstring& path, const std::wstring& counterFormat,
                                               const std::wstring& firstSuffix, bool suffixAfterStem,
                                               int firstCounter) {
    if (path.empty()) {
        return std::wstring();
    }
    const std::wstring format = counterFormat.empty() ? std::wstring(L"%1%") : counterFormat;
    // The path is canonicalized and made absolute, so parent, stem and extension come from its
    // resolved form; a path that does not exist is only made absolute.
    fs::path p = ToPath(GetCanonicalPath(path));
    if (!p.has_root_directory()) {
        p = fs::absolute(p);
    }
    // A dangling link counts as taken: a file written at its name would land elsewhere.
    const auto taken = [](const fs::path& candidate) {
        return fs::symlink_status(candidate).type() != fs::file_not_found;
    };
    if (!taken(p)) {
        return FromPath(p);
    }
    const std::wstring parent = FromPath(p.parent_path());
    const std::wstring stem = FromPath(p.stem());
    const std::wstring extension = FromPath(p.extension());
    // firstSuffix is tried once, before counting starts, and it does not advance the counter.
    bool useFirstSuffix = !firstSuffix.empty();
    long long counter = firstCounter;
    // The counter stops before INT_MAX; once every number is taken, "" is returned.
    while (counter < INT_MAX) {
        std::wstring suffix;
        if (useFirstSuffix) {
            suffix = firstSuffix;
            useFirstSuffix = false;
        } else {
            suffix = (boost::wformat(format) % static_cast<int>(counter)).str();
            ++counter;
        }
        // For "/d/report.txt" with format " (%1%)", suffixAfterStem true and firstCounter 1, the
        // first candidate is "/d/report (1).txt". With suffixAfterStem false and format "%1%_", it
        // is "/d/1_report.txt".
        std::wstring candidate = (boost::wformat(L"%1%/%2%%3%") % parent % (suffixAfterStem ? stem : suffix) %
                                  (suffixAfterStem ? suffix : stem))
                                     .str();
        if (!extension.empty()) {
            candidate += extension;
        }
        if (!taken(ToPath(candidate))) {
            return candidate;
        }
    }
    return std::wstring();
}

std::wstring StdGeneralUtil::ReplaceInvalidFileNameCharacters(const std::wstring& name,
                                                              const std::wstring& replacement) {
    // The pattern goes inside a bracket expression, so each matching character is replaced on its
    // own. replacement is used as a format string, so '$' sequences in it are expanded.
    const std::wregex invalid(std::wstring(L"[") + kInvalidFileNameCharactersPattern + L"]");
    return std::regex_replace(name, invalid, replacement);
}

}  // namespace StdUtil
}  // namespace Quorvex
