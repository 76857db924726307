// Path: time stamps and extended attributes of files.
#include <attr/attributes.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <cstring>
#include <string>
#include <vector>

#include "Path.h"
#include "StdStringUtil.h"

namespace {

// Byte size of the single area the libattr fallback lists names into; attr_list is called once
// with it and a fresh cursor.
const int kOldListArea = 65536;

// Whole nanoseconds since the epoch, e.g. tv_sec 2 and tv_nsec 5 give 2000000005.
unsigned long long Nanoseconds(const timespec& stamp) {
    return static_cast<unsigned long long>(stamp.tv_sec) * 1000000000ULL +
           static_cast<unsigned long long>(stamp.tv_nsec);
}

// The errors that send an extended-attribute call on to its libattr fallback; any other error goes
// back to the caller as it is.
bool NotSupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

// The older libattr calls are the fallback for file systems whose kernel interface lacks the
// extended-attribute calls; the library marks them as superseded.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The names of the file's extended attributes, each followed by a zero byte; -1 on failure.
long PathLinux_ListXAttr(const std::string& path, char* buffer, unsigned long size) {
    // A null buffer passes size 0, which asks only for the length the names need.
    const ssize_t length = listxattr(path.c_str(), buffer, buffer ? size : 0);
    if (length >= 0 || !NotSupported(errno)) {
        return static_cast<long>(length);
    }
    // Reached only when the kernel call reports no support; the zeroed cursor starts the listing
    // at the first entry.
    std::vector<char> area(kOldListArea, '\0');
    attrlist_cursor_t cursor;
    memset(&cursor, 0, sizeof(cursor));
    if (attr_list(path.c_str(), area.data(), kOldListArea, ATTR_DONTFOLLOW, &cursor) != 0) {
        return -1;
    }
    const attrlist_t* list = reinterpret_cast<const attrlist_t*>(area.data());
    unsigned long total = 0;
    for (int i = 0; i < list->al_count; ++i) {
        const attrlist_ent_t* entry = ATTR_ENTRY(area.data(), i);
        const unsigned long nameLength = strlen(entry->a_name) + 1;
        // A name is copied, zero byte included, only while it fits, but total keeps growing, so
        // the result is the full length even for a small or null buffer. For example, names "a"
        // and "bc" give 5.
        if (buffer != nullptr && total + nameLength <= size) {
            memcpy(buffer + total, entry->a_name, nameLength);
        }
        total += nameLength;
    }
    return static_cast<long>(total);
}

// The value's length, the value copied when the buffer is large enough; -1 on failure.
long PathLinux_GetXAttr(const std::string& path, const char* name, void* buffer, unsigned long size) {
    // A null buffer passes size 0, which asks only for the value's length.
    const ssize_t length = getxattr(path.c_str(), name, buffer, buffer ? size : 0);
    if (length >= 0 || !NotSupported(errno)) {
        return static_cast<long>(length);
    }
    // attr_get reads the capacity from oldLength and writes the value's length back into it.
    int oldLength = static_cast<int>(size);
    if (attr_get(path.c_str(), name, static_cast<char*>(buffer), &oldLength, ATTR_DONTFOLLOW) != 0) {
        return -1;
    }
    return oldLength;
}

// Whole seconds only, and the creation stamp is filled from the modification time; null pointers
// are skipped, and an empty path or failed stat answers false with nothing written.
bool Path::GetFileTime(unsigned long long* modification, unsigned long long* access,
                       unsigned long long* creation) const {
    struct stat status;
    if (mPath.empty() || stat(mPath.c_str(), &status) != 0) {
        return false;
    }
    if (modification)
        *modification = static_cast<unsigned long long>(status.st_mtim.tv_sec);
    if (access)
        *access = static_cast<unsigned long long>(status.st_atim.tv_sec);
    if (creation)
        *creation = static_cast<unsigned long long>(status.st_mtim.tv_sec);
    return true;
}

unsigned long long Path::GetFileTime(FileTimeType type) const {
    unsigned long long modification = 0;
    unsigned long long access = 0;
    if (!GetFileTime(&modification, &access, nullptr)) {
        return 0;
    }
    // Type 1 gives the access time, and any other type, 2 included, the modification time; 0 also
    // stands for a failed stat.
    return type == 1 ? access : modification;
}

// A zero argument keeps the current stamp, and sub-second parts become 0. The modification time
// comes from modification, else creation, else the current value; e.g. (0, 0, 500) sets it to 500
// and keeps the access time.
bool Path::SetFileTimes(unsigned long long modification, unsigned long long access,
                        unsigned long long creation) const {
    struct stat status;
    if (mPath.empty() || stat(mPath.c_str(), &status) != 0) {
        return false;
    }
    struct timeval times[2];
    times[0].tv_sec = access != 0 ? static_cast<time_t>(access) : status.st_atim.tv_sec;
    times[0].tv_usec = 0;
    const unsigned long long newModification =
        modification != 0
            ? modification
            : (creation != 0 ? creation : static_cast<unsigned long long>(status.st_mtim.tv_sec));
    times[1].tv_sec = static_cast<time_t>(newModification);
    times[1].tv_usec = 0;
    return utimes(mPath.c_str(), times) == 0;
}

bool Path::SetFileTime(unsigned long long value, FileTimeType type) const {
    switch (type) {
        case 0:
            return SetFileTimes(value, 0, 0);
        case 1:
            return SetFileTimes(0, value, 0);
        case 2:
            return SetFileTimes(0, 0, value);
        default:
            // Any other type rewrites both stamps with their current whole seconds.
            return SetFileTimes(0, 0, 0);
    }
}

// Nanosecond stamps, filled in the order status change, access, modification; null pointers are
// skipped.
bool Path::GetFileTimeNative(unsigned long long* statusChange, unsigned long long* access,
                             unsigned long long* modification) const {
    struct stat status;
    if (mPath.empty() || stat(mPath.c_str(), &status) != 0) {
        return false;
    }
    if (statusChange)
        *statusChange = Nanoseconds(status.st_ctim);
    if (access)
        *access = Nanoseconds(status.st_atim);
    if (modification)
        *modification = Nanoseconds(status.st_mtim);
    return true;
}

unsigned long long Path::GetFileTimeNative(FileTimeType type) const {
    unsigned long long stamps[3] = {0, 0, 0};
    // The type indexes that order (0 status change, 1 access, 2 modification), unlike GetFileTime;
    // an out-of-range type or failed stat gives 0.
    if (type < 0 || type > 2 || !GetFileTimeNative(&stamps[0], &stamps[1], &stamps[2])) {
        return 0;
    }
    return stamps[type];
}

std::string Path::GetExtendedAttribute(const char* name, void* buffer, unsigned long* size) const {
    if (name != nullptr) {
        // Tried first with the caller's buffer and size (0 without a size pointer, which only
        // measures); a buffer too small makes the call fail and the result empty.
        const unsigned long given = size ? *size : 0;
        const long length = PathLinux_GetXAttr(mPath, name, buffer, given);
        if (length == 0 || length == -1) {
            return std::string();
        }
        if (size)
            *size = static_cast<unsigned long>(length);
        std::vector<char> area(static_cast<size_t>(length), '\0');
        // Read again into an area of exactly the measured length, so the string does not depend on
        // the caller's buffer.
        const long again = PathLinux_GetXAttr(mPath, name, area.data(), area.size());
        if (again <= 0) {
            return std::string();
        }
        // The smaller length keeps the string inside the area.
        return std::string(area.data(), static_cast<size_t>(std::min<long>(again, length)));
    }
    const long length = PathLinux_ListXAttr(mPath, nullptr, 0);
    if (length <= 0) {
        return std::string();
    }
    std::vector<char> area(static_cast<size_t>(length), '\0');
    // The fallback listing can report more than the area holds, so only the smaller length is
    // used.
    const long again = PathLinux_ListXAttr(mPath, area.data(), area.size());
    if (again <= 0) {
        return std::string();
    }
    std::vector<std::string> names;
    // The zero-terminated names are split and joined with commas, e.g. "user.a\0user.b\0" gives
    // "user.a,user.b".
    StdStringUtil::SplitString(names,
                               std::string(area.data(), static_cast<size_t>(std::min<long>(again, length))),
                               std::string(1, '\0'), false, -1);
    return StdStringUtil::CombineString(names, ",", false);
}

// Answers 0 or the errno of the failed call; null data or size 0 removes the attribute.
int Path::SetExtendedAttribute(const std::string& name, const void* data, unsigned long size) const {
    if (data != nullptr && size != 0) {
        // XATTR_REPLACE makes the call fail when the attribute does not exist yet, and that error
        // is returned without trying attr_set.
        if (setxattr(mPath.c_str(), name.c_str(), data, size, XATTR_REPLACE) == 0) {
            return 0;
        }
        if (!NotSupported(errno)) {
            return errno;
        }
        if (attr_set(mPath.c_str(), name.c_str(), static_cast<const char*>(data), static_cast<int>(size),
                     ATTR_DONTFOLLOW) == 0) {
            return 0;
        }
        return errno;
    }
    if (removexattr(mPath.c_str(), name.c_str()) == 0) {
        return 0;
    }
    if (!NotSupported(errno)) {
        return errno;
    }
    return attr_remove(mPath.c_str(), name.c_str(), ATTR_DONTFOLLOW) == 0 ? 0 : errno;
}
