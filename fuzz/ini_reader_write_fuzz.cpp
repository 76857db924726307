// The desktop utility library's INI writer, through its preferences: an entry from the input is
// saved into a small file; each save is either refused with the file unchanged byte for byte, or
// the file reads back with exactly that entry and every other entry intact.
// Input: the key's length, the section's length (255: the unnamed section given as null), the
// type (1 "int", 2 "long long", anything else none), then the key, the section and the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "INIReader.h"
#include "WexaUtilGeneral.h"
#include "fuzz_support.h"

namespace {

// The written form of a file holding an unnamed and a named section.
const char kStart[] = "[]\ntop=1\n[s]\nk=v\n";
const char kFolder[] = "/var/lib/Quorvex/ini_reader_write";
const std::string kFile = std::string(kFolder) + "/prefs.ini";

void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

std::string FileBytes() {
    std::ifstream in(kFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FileText() {
    INIReader reader;
    reader.ReadFromFile(kFile.c_str());
    return reader.WriteToString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The file lives on a private tmpfs: nothing reaches the machine's folders.
    qvfuzz::EnterPrivateFolders();
    qvfuzz::MakeFolders(kFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const size_t keyLength = data[0];
    const bool nullSection = data[1] == 255;
    const size_t sectionLength = nullSection ? 0 : data[1];
    const char* type = data[2] == 1 ? "int" : data[2] == 2 ? "long long" : nullptr;
    if (size < 3 + keyLength + sectionLength) {
        return 0;
    }
    const char* bytes = reinterpret_cast<const char*>(data) + 3;
    const std::string key(bytes, keyLength);
    // A section name is a C string: it ends at its first zero byte.
    const std::string section = std::string(bytes + keyLength, sectionLength).c_str();
    const std::string value(bytes + keyLength + sectionLength, size - 3 - keyLength - sectionLength);
    const char* sectionArgument = nullSection ? nullptr : section.c_str();

    qvfuzz::WriteFileOrDie(kFile, reinterpret_cast<const uint8_t*>(kStart), sizeof kStart - 1);
    // What the change gives in memory.
    INIReader expected;
    expected.ReadFromString(kStart);
    const bool changed = expected.SetValue(key, value, type, sectionArgument);

    const bool saved = WexaUtil::SetSystemPreference(key, value, type, sectionArgument, kFile.c_str());
    Require(saved == changed);
    if (!saved) {
        Require(FileBytes() == kStart);
        return 0;
    }
    // The file holds exactly what was set, and the other entries as they were.
    const std::string stored = expected.GetValue(key, sectionArgument);
    Require(type != nullptr || stored == value);
    Require(WexaUtil::GetSystemPreference(key, sectionArgument, kFile.c_str()) == stored);
    Require(FileText() == expected.WriteToString());
    if (!(nullSection || section.empty()) || key != "top") {
        Require(WexaUtil::GetSystemPreference("top", nullptr, kFile.c_str()) == "1");
    }
    if (section != "s" || key != "k") {
        Require(WexaUtil::GetSystemPreference("k", "s", kFile.c_str()) == "v");
    }
    // The written form reads back as itself.
    INIReader again;
    again.ReadFromString(expected.WriteToString());
    Require(again.WriteToString() == expected.WriteToString());
    return 0;
}
