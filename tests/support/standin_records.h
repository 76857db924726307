// Records that stand-in programs leave for the tests: one record per start of the program, holding
// its argument vector (without argv[0]), working folder and selected facts, written so that any
// byte (blanks, quotes, line ends) survives. Header-only, so stand-ins need no library.
//
// Format of one record: "RECORD <n>\n", then n fields, each "<key> <length>\n<bytes>\n".
// Argument i has the key "arg"; other keys are free ("cwd", "env:NAME", ...).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct StandinRecord {
    std::vector<std::pair<std::string, std::string>> fields;

    std::vector<std::string> Args() const { return Values("arg"); }
    std::vector<std::string> Values(const std::string& key) const {
        std::vector<std::string> values;
        for (const auto& [k, v] : fields) {
            if (k == key)
                values.push_back(v);
        }
        return values;
    }
    // The first value of key, or fallback when absent.
    std::string Value(const std::string& key, const std::string& fallback = "") const {
        for (const auto& [k, v] : fields) {
            if (k == key)
                return v;
        }
        return fallback;
    }
    bool Has(const std::string& key) const {
        for (const auto& field : fields) {
            if (field.first == key)
                return true;
        }
        return false;
    }
};

// The start of a record for this run of a stand-in: every argument after argv[0] ("arg"), the
// working folder ("cwd") and, when withDescriptors is set, every descriptor the program was
// started with ("fd"), so tests can see what leaked into it.
inline StandinRecord RecordOfThisStart(int argc, char** argv, bool withDescriptors) {
    StandinRecord record;
    for (int i = 1; i < argc; ++i) {
        record.fields.emplace_back("arg", argv[i]);
    }
    char cwd[4096];
    record.fields.emplace_back("cwd", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
    if (withDescriptors) {
        if (DIR* fds = opendir("/proc/self/fd")) {
            while (const dirent* entry = readdir(fds)) {
                if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds)) {
                    record.fields.emplace_back("fd", entry->d_name);
                }
            }
            closedir(fds);
        }
    }
    return record;
}

// Appends one record to path (no effect when path is empty). Used by the stand-ins.
inline void AppendStandinRecord(const std::string& path, const StandinRecord& record) {
    if (path.empty())
        return;
    std::string text = "RECORD " + std::to_string(record.fields.size()) + "\n";
    for (const auto& [key, value] : record.fields) {
        text += key + " " + std::to_string(value.size()) + "\n" + value + "\n";
    }
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// Reads every record of path; no file gives no records. Throws on a malformed file.
inline std::vector<StandinRecord> ReadStandinRecords(const std::string& path) {
    std::vector<StandinRecord> records;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return records;
    std::string word;
    while (in >> word) {
        if (word != "RECORD")
            throw std::runtime_error("malformed stand-in record in " + path);
        size_t count = 0;
        in >> count;
        in.get();
        StandinRecord record;
        for (size_t i = 0; i < count; ++i) {
            std::string key;
            size_t length = 0;
            in >> key >> length;
            in.get();
            std::string value(length, '\0');
            in.read(value.data(), static_cast<std::streamsize>(length));
            in.get();
            if (!in)
                throw std::runtime_error("truncated stand-in record in " + path);
            record.fields.emplace_back(key, value);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace qvtest
