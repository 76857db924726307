/*
 * Small host helpers that share cached state in this file. The OS version comes from lsb_release's
 * answer or the release file. The local IPv4 address and host name are cached after the first
 * success. GUIDs and nonces come from the system's random source. Pixel scaling works against a
 * 96-dpi base, using the per-axis DPI stored by CurrentDPIX and CurrentDPIY. Those must be called
 * with a non-zero value before the translate functions, which otherwise scale by 0. Preferences
 * are read, set or removed through an INIReader that loads the file anew on each call.
 */
#include "WexaUtilGeneral.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "INIReader.h"
#include "StdProcessUtil.h"
#include "UniqueFd.h"
#include "WexaUtil.h"

namespace {

std::string sHostName;
std::string sLocalIP;
int sDpiX = 0;
int sDpiY = 0;

const char kOsRelease[] = "/etc/os-release";

// Works in long long so pixels times dpi cannot overflow int before the division, which truncates
// toward zero. For example, 100 pixels at 144 dpi gives 150, and in reverse 150 gives 100 again.
int Scale(int pixels, int dpi, bool reverse) {
    long long product = 0;
    if (reverse) {
        product = dpi == 0 ? static_cast<long long>(pixels) * 96 : static_cast<long long>(pixels) * 96 / dpi;
    } else {
        product = static_cast<long long>(pixels) * dpi / 96;
    }
    return static_cast<int>(product);
}

// The start of a small system file, read without blocking and only when it is a regular file.
std::string ReadSmallFile(const char* file) {
    // O_NONBLOCK keeps a FIFO put at this path from blocking the open, and the regular-file check
    // then refuses it.
    UniqueFd fd(open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::string();
    }
    char buffer[65536];
    ssize_t got = 0;
    // Only one read is made, so at most the first 64 KiB are answered; it is retried only when
    // interrupted.
    do {
        got = read(fd.Get(), buffer, sizeof(buffer));
    } while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

}  // namespace

namespace WexaUtil {

unsigned long long GetOSVersion() {
    // "lsb_release -r" answers "Release:" and the version; it runs from an argument vector, never
    // through a shell. Without it (or without digits in its answer) the release file decides.
    const unsigned long long reported =
        GetVersionFromString(StdProcessUtil::RunChildProcessAndReadOutput("lsb_release", "-r", nullptr));
    if (reported != 0) {
        return reported;
    }
    // The version is taken from the first digits anywhere in the release file, whichever line
    // holds them.
    return GetVersionFromString(ReadSmallFile(kOsRelease));
}

std::string GetLocalIP() {
    // Only a found address is cached, so an empty answer is worked out again on the next call.
    if (!sLocalIP.empty()) {
        return sLocalIP;
    }
    if (sHostName.empty()) {
        char name[100] = {};
        // Passing one byte less than the zeroed buffer keeps a terminator even when a long name is
        // cut short.
        if (gethostname(name, sizeof(name) - 1) != 0) {
            return std::string();
        }
        sHostName = name;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 address the resolver gives for the host name is used.
    if (getaddrinfo(sHostName.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        char text[INET_ADDRSTRLEN] = {};
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) {
            sLocalIP = text;
        }
        freeaddrinfo(found);
    }
    if (sLocalIP.empty()) {
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) == 0) {
            for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
                if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
                    continue;
                }
                char text[INET_ADDRSTRLEN] = {};
                const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr &&
                    text[0] != '\0' && strcmp(text, "127.0.0.1") != 0) {
                    sLocalIP = text;
                    break;
                }
            }
            freeifaddrs(interfaces);
        }
    }
    return sLocalIP;
}

std::string NewGuid() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of lowercase text plus the terminator.
    char text[37] = {};
    uuid_unparse_lower(id, text);
    return text;
}

std::string GenerateNonce() {
    uint64_t value = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop continues until all 8 are set; any
    // error but EINTR gives the empty string.
    while (filled < sizeof(value)) {
        const ssize_t got = getrandom(bytes + filled, sizeof(value) - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::string();
        }
        filled += static_cast<size_t>(got);
    }
    char text[32];
    // At most 20 decimal digits, which fit the 32-byte buffer.
    snprintf(text, sizeof(text), "%" PRIu64, value);
    return text;
}

std::string GetEnvironmentVariable(const std::string& name) {
    const char* value = getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

bool IsQvSSOInstalled(Path& out) {
    out = Path();
    return false;
}

int CurrentDPIX(int dpi) {
    // A dpi of 0 only reads the stored value without changing it.
    if (dpi != 0) {
        sDpiX = dpi;
    }
    return sDpiX;
}

int CurrentDPIY(int dpi) {
    if (dpi != 0) {
        sDpiY = dpi;
    }
    return sDpiY;
}

bool IsHiDPI() {
    // Above the 96-dpi base on either axis counts as high DPI.
    return sDpiX > 96 || sDpiY > 96;
}

int GetTranslatedDPIPixelX(int pixels, bool reverse) {
    return Scale(pixels, sDpiX, reverse);
}

int GetTranslatedDPIPixelY(int pixels, bool reverse) {
    return Scale(pixels, sDpiY, reverse);
}

int GetTranslatedDPIPixel(int pixels, bool vertical, bool reverse) {
    return vertical ? GetTranslatedDPIPixelY(pixels, reverse) : GetTranslatedDPIPixelX(pixels, reverse);
}

void GetTranslatedDPIRect(RECT* rect, bool reverse) {
    // A null rectangle is left alone.
    if (rect == nullptr) {
        return;
    }
    rect->left = GetTranslatedDPIPixelX(static_cast<int>(static_cast<int32_t>(rect->left)), reverse);
    rect->top = GetTranslatedDPIPixelY(static_cast<int>(static_cast<int32_t>(rect->top)), reverse);
    rect->right = GetTranslatedDPIPixelX(static_cast<int>(static_cast<int32_t>(rect->right)), reverse);
    rect->bottom = GetTranslatedDPIPixelY(static_cast<int>(static_cast<int32_t>(rect->bottom)), reverse);
}

std::string GetSystemPreference(const std::string& key, const char* section, const char* file) {
    // Each call builds a fresh reader from the file, so nothing is kept between calls.
    INIReader reader;
    reader.ReadFromFile(file);
    return reader.GetValue(key, section);
}

bool SetSystemPreference(const std::string& key, const std::string& value, const char* type,
                         const char* section, const char* file) {
    INIReader reader;
    reader.ReadFromFile(file);
    return reader.SetValue(key, value, type, section);
}

bool RemoveSystemPreference(const std::string& key, const char* section, const char* file) {
    INIReader reader;
    reader.ReadFromFile(file);
    return reader.RemoveKey(key, section);
}

}  // namespace WexaUtil
