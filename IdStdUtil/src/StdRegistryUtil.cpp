#include "IdStdUtil/StdRegistryUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <mutex>
#include <random>
#include <sstream>

#include "FileDescriptor.h"
#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdStringUtil.h"

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace Quorvex {
namespace StdUtil {

namespace {

// The store is meant for small files; a larger one is left alone rather than parsed or replaced.
constexpr size_t kMaxIniBytes = 16 * 1024 * 1024;

std::wstring ComputeDefaultFileName() {
    try {
        return StdStringUtil::NarrowToWide(StdStringUtil::WideToNarrow(StdGeneralUtil::GetHomeDirectory()) +
                                           "/.config/Quorvex/QvxIdentityManager.ini");
    } catch (...) {
        // Loading the library never fails on a missing home folder: the per-user file is then
        // unnamed and writes to it are refused.
        return std::wstring();
    }
}

// Computed while the library is loaded.
const std::wstring g_defaultFileName = ComputeDefaultFileName();

std::mutex g_registryMutex;

std::string FileNameOf(const std::wstring& file) {
    return StdStringUtil::WideToNarrow(file.empty() ? g_defaultFileName : file);
}

pt::ptree::path_type ValuePath(const std::wstring& valuePath) {
    return pt::ptree::path_type(StdStringUtil::WideToNarrow(valuePath), '/');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether the INI text can hold text and give it back exactly: the reader splits lines, trims
// blanks at both ends and stops at a NUL.
bool FitsValue(const std::string& text) {
    if (text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return false;
    return text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back()));
}

// The same for a section or key name, which must also not be empty, open or close a section,
// hold the separator of key and value, or start a comment.
bool FitsName(const std::string& name) {
    return !name.empty() && FitsValue(name) && name.find_first_of("[]=#;") == std::string::npos;
}

// The narrow (UTF-8) form of text, false when it would not read back as the same text.
bool Narrowed(const std::wstring& text, std::string& narrow) {
    narrow = StdStringUtil::WideToNarrow(text);
    return StdStringUtil::NarrowToWide(narrow) == text;
}

// Checks a value path ("section/key" or a top-level name) and its value before a write.
bool Writable(const std::wstring& valuePath, const std::string& value) {
    std::string path;
    if (!Narrowed(valuePath, path) || !FitsValue(value))
        return false;
    const size_t slash = path.find('/');
    if (slash == std::string::npos)
        return FitsName(path);
    return FitsName(path.substr(0, slash)) && FitsName(path.substr(slash + 1)) &&
           path.find('/', slash + 1) == std::string::npos;
}

struct LoadedTree {
    pt::ptree tree;
    // False when a file exists that could not be read: its content is unknown, so a change must
    // not replace it.
    bool replaceable = true;
};

LoadedTree Load(const std::string& fileName) {
    LoadedTree loaded;
    if (fileName.empty()) {
        loaded.replaceable = false;
        return loaded;
    }
    std::string content;
    switch (ReadRegularFile(fileName, kMaxIniBytes, content)) {
        case ReadResult::kOk: {
            std::istringstream stream(content);
            pt::ini_parser::read_ini(stream, loaded.tree);
            break;
        }
        case ReadResult::kMissing:
            break;
        case ReadResult::kUnreadable:
        case ReadResult::kTooLarge:
            loaded.replaceable = false;
            break;
    }
    return loaded;
}

// Serialises the tree, writes it to a new temporary file beside the file and renames that over
// the file, so the file holds either the old or the new content, never a part.
bool Save(const std::string& fileName, const pt::ptree& tree) {
    if (fileName.empty()) {
        return false;
    }
    std::ostringstream text;
    try {
        pt::ini_parser::write_ini(text, tree);
    } catch (const pt::ini_parser_error&) {
        // A tree the INI text cannot hold (a name both a key and a section) is not saved.
        return false;
    }

    const fs::path path(fileName);
    const fs::path folder = path.parent_path();
    if (!folder.empty() && !fs::exists(folder)) {
        fs::create_directories(folder);
    }

    struct stat existing {};
    const bool exists = ::lstat(fileName.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return false;
    }

    std::random_device random;
    UniqueFd fd;
    std::string tempName;
    for (int attempt = 0; attempt < 16 && !fd.Valid(); ++attempt) {
        tempName = (folder / ("." + path.filename().string() + ".tmp" + std::to_string(random()))).string();
        fd.Reset(::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.Valid() && errno != EEXIST) {
            return false;
        }
    }
    if (!fd.Valid()) {
        return false;
    }
    bool written = WriteAll(fd.Get(), text.str());
    if (written && exists) {
        // The file keeps its owner and group (root rewriting a user's file must not take it
        // over), then its mode, which a change of owner may have cut.
        struct stat created {};
        written = ::fstat(fd.Get(), &created) == 0;
        if (written && (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
            written = ::fchown(fd.Get(), existing.st_uid, existing.st_gid) == 0;
        }
        written = written && ::fchmod(fd.Get(), existing.st_mode & 07777) == 0;
    }
    written = written && ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!written || ::rename(tempName.c_str(), fileName.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return false;
    }
    return true;
}

bool Change(const std::wstring& file, const std::function<void(pt::ptree&)>& change) {
    const std::string fileName = FileNameOf(file);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    LoadedTree loaded = Load(fileName);
    if (!loaded.replaceable) {
        return false;
    }
    change(loaded.tree);
    return Save(fileName, loaded.tree);
}

}  // namespace

const std::wstring& StdRegistryUtil::GetDefaultFileName() {
    return g_defaultFileName;
}

std::vector<std::pair<std::wstring, std::wstring>> StdRegistryUtil::ReadAllValues(const std::wstring& file) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    const std::string fileName = FileNameOf(file);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const LoadedTree loaded = Load(fileName);
    for (const auto& section : loaded.tree) {
        for (const auto& key : section.second) {
            // A name holding "/" is no "section/key" path that a read could follow.
            const bool reachable =
                section.first.find('/') == std::string::npos && key.first.find('/') == std::string::npos;
            values.emplace_back(StdStringUtil::NarrowToWide(section.first + "/" + key.first),
                                reachable ? StdStringUtil::NarrowToWide(key.second.data()) : std::wstring());
        }
    }
    return values;
}

std::vector<std::wstring> StdRegistryUtil::EnumValueNames(const std::wstring& file) {
    std::vector<std::wstring> names;
    const LoadedTree loaded = Load(FileNameOf(file));
    for (const auto& section : loaded.tree) {
        for (const auto& key : section.second) {
            names.push_back(StdStringUtil::NarrowToWide(section.first + "/" + key.first));
        }
    }
    return names;
}

std::wstring StdRegistryUtil::ReadString(const std::wstring& file, const std::wstring& valuePath,
                                         const std::wstring& defaultValue) {
    const std::string fileName = FileNameOf(file);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const LoadedTree loaded = Load(fileName);
    if (const auto entry = loaded.tree.get_child_optional(ValuePath(valuePath))) {
        return StdStringUtil::NarrowToWide(entry->data());
    }
    return StdStringUtil::NarrowToWide(StdStringUtil::WideToNarrow(defaultValue));
}

std::vector<std::wstring> StdRegistryUtil::ReadMultiString(std::wstring file, std::wstring valuePath,
                                                           std::vector<std::wstring> defaultValue,
                                                           bool /*flag*/) {
    const std::wstring text = ReadString(file, valuePath, std::wstring());
    if (text.empty()) {
        return defaultValue;
    }
    return StdStringUtil::Split(text, L";", false);
}

long long StdRegistryUtil::ReadQWORD(const std::wstring& file, const std::wstring& valuePath,
                                     long long defaultValue) {
    const std::string fileName = FileNameOf(file);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const LoadedTree loaded = Load(fileName);
    const auto entry = loaded.tree.get_child_optional(ValuePath(valuePath));
    if (!entry) {
        return defaultValue;
    }
    std::istringstream stream(entry->data());
    long long number = 0;
    stream >> number;
    if (stream.fail()) {
        return defaultValue;
    }
    stream >> std::ws;
    return stream.eof() ? number : defaultValue;
}

long long StdRegistryUtil::ReadDWORD(const std::wstring& file, const std::wstring& valuePath,
                                     int defaultValue) {
    return ReadQWORD(file, valuePath, defaultValue);
}

bool StdRegistryUtil::WriteString(const std::wstring& file, const std::wstring& valuePath,
                                  const std::wstring& text) {
    std::string value;
    if (!Narrowed(text, value) || !Writable(valuePath, value)) {
        return false;
    }
    return Change(file, [&](pt::ptree& tree) { tree.put(ValuePath(valuePath), value); });
}

bool StdRegistryUtil::WriteMultiString(const std::wstring& file, const std::wstring& valuePath,
                                       const std::vector<std::wstring>& values) {
    std::wstring text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += L';';
        }
        text += values[i];
    }
    return WriteString(file, valuePath, text);
}

bool StdRegistryUtil::WriteQWORD(const std::wstring& file, const std::wstring& valuePath, long long value) {
    std::ostringstream stream;
    stream << value;
    const std::string text = stream.str();
    if (!Writable(valuePath, text)) {
        return false;
    }
    return Change(file, [&](pt::ptree& tree) { tree.put(ValuePath(valuePath), text); });
}

bool StdRegistryUtil::WriteDWORD(const std::wstring& file, const std::wstring& valuePath, int value) {
    return WriteQWORD(file, valuePath, value);
}

bool StdRegistryUtil::DeleteKey(const std::wstring& file, const std::wstring& name) {
    const std::string key = StdStringUtil::WideToNarrow(name);
    return Change(file, [&](pt::ptree& tree) {
        const auto found = tree.find(key);
        if (found != tree.not_found()) {
            tree.erase(tree.to_iterator(found));
        }
    });
}

}  // namespace StdUtil
}  // namespace Quorvex
