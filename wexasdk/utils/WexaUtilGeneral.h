// General utilities of the desktop SDK: the operating system's version, the local IP address,
// GUIDs and nonces, screen DPI scaling, per-user preferences kept in INI files, and the environment.
#pragma once

#include <string>

#include "Path.h"

namespace WexaUtil {

// Four coordinates: the first and third horizontal, the second and fourth vertical.
struct RECT {
    long long left;
    long long top;
    long long right;
    long long bottom;
};

// The version "lsb_release -r" reports, else the one found in "/etc/os-release" (the first digits
// decide), 0 when unknown.
unsigned long long GetOSVersion();
// The machine's IPv4 address in dotted text, or empty. Cached once found.
std::string GetLocalIP();
// A new random UUID in its 36-character text form.
std::string NewGuid();
// A random unsigned 64-bit number in decimal, from the kernel's random source.
std::string GenerateNonce();
std::string GetEnvironmentVariable(const std::string& name);
bool IsQvSSOInstalled(Path& out);

// With 0, the stored DPI; otherwise stores the value and answers it.
int CurrentDPIX(int dpi);
int CurrentDPIY(int dpi);
bool IsHiDPI();
int GetTranslatedDPIPixelX(int pixels, bool reverse);
int GetTranslatedDPIPixelY(int pixels, bool reverse);
int GetTranslatedDPIPixel(int pixels, bool vertical, bool reverse);
void GetTranslatedDPIRect(RECT* rect, bool reverse);

// Preferences in an INI file (null or empty: "/tmp/default.ini"; null section: the unnamed one).
std::string GetSystemPreference(const std::string& key, const char* section, const char* file);
bool SetSystemPreference(const std::string& key, const std::string& value, const char* type,
                         const char* section, const char* file);
bool RemoveSystemPreference(const std::string& key, const char* section, const char* file);

}  // namespace WexaUtil
