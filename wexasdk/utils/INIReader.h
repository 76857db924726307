// Contents of one INI file in memory: sections of key/value texts, read from a file or a text,
// changed value by value, and written back whole when saved or destroyed.
#pragma once

#include <map>
#include <string>

#include "Path.h"

class INIReader {
public:
    INIReader();
    // Saves a changed reader to the file it was read from.
    ~INIReader();
    INIReader(const INIReader&) = delete;
    INIReader& operator=(const INIReader&) = delete;

    // Reads the file (null or empty: "default.ini" in "/tmp") and binds the reader to it. Answers
    // the number of key lines read; a missing or unreadable file reads as empty.
    int ReadFromFile(const char* fileName);
    // Saves, clears the contents and parses the text. Answers the number of key lines read.
    int ReadFromString(const std::string& text);
    std::string WriteToString() const;
    // Writes the contents through a temporary file moved over the target.
    bool WrtieToFile(const char* fileName) const;
    // Writes a changed reader to its file (or deletes the file when no section is left) and
    // unbinds it. False when nothing had changed.
    bool Save();

    // A null section is the unnamed one.
    std::string GetValue(const std::string& key, const char* section) const;
    // type "int" or "long long" (any case) stores the value normalised as that number. True when
    // the stored value changed.
    bool SetValue(const std::string& key, const std::string& value, const char* type, const char* section);
    bool RemoveKey(const std::string& key, const char* section);

    Path GetFilePath(const char* fileName) const;
    std::string GetScope(const char* section) const;

private:
    Path mFile;
    bool mModified = false;
    std::map<std::string, std::map<std::string, std::string>> mSections;
};
