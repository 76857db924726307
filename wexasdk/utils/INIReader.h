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
    // the number of key lines read; a missing file reads as empty. A file that is refused (reached
    // through a link, not a regular file, larger than 16 MiB, unreadable, or a shared default file
    // of another user) reads as empty too, but the reader is not bound to it and never writes it.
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
    // the stored value changed. An entry the file could not give back exactly is refused (false,
    // nothing changes): a line break or zero byte anywhere, a blank or tab at either end of the
    // section, key or value, an empty key, "=" in the key or "[" or "#" at its start, "]" in the
    // section name or "[" at either end of it.
    bool SetValue(const std::string& key, const std::string& value, const char* type, const char* section);
    bool RemoveKey(const std::string& key, const char* section);

    Path GetFilePath(const char* fileName) const;
    std::string GetScope(const char* section) const;

private:
    Path mFile;
    Path mRefused;  // the last file refused on reading
    bool mModified = false;
    std::map<std::string, std::map<std::string, std::string>> mSections;
};
