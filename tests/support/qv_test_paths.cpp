/*
 * Looks up the build's test paths in a KEY=VALUE table file that sits in the running program's
 * folder. On its first call, TestPath finds the file through TableFile, parses it once with
 * LoadTable and keeps both for the rest of the process. Any fault ends the process through Fail,
 * which prints a message and aborts.
 */
#include "qv_test_paths.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace qvtest {
namespace {

constexpr const char kTableName[] = "qv_test_paths";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "test paths: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string TableFile() {
    char self[PATH_MAX];
    // readlink does not end the text with a NUL, so the string is built from length alone.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        Fail(std::string("cannot read /proc/self/exe to find the table: ") + std::strerror(errno));
    }
    const std::string program(self, static_cast<size_t>(length));
    // The +1 keeps the slash: "/b/tests/prog" gives "/b/tests/qv_test_paths".
    return program.substr(0, program.rfind('/') + 1) + kTableName;
}

using Table = std::map<std::string, std::string>;

// Never destroyed: the texts handed out stay valid in static destructors and exit handlers too.
const Table* LoadTable(const std::string& file) {
    // errno is cleared so that a failed open that sets no errno reports "unreadable" rather than
    // an old error.
    errno = 0;
    std::ifstream in(file);
    if (!in) {
        Fail("cannot read " + file + " (" + (errno != 0 ? std::strerror(errno) : "unreadable") +
             "): a test program runs from its build folder, where CMake writes that table beside it");
    }
    auto* table = new Table();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        // This rejects both "=/x" and a bare "QV_BINARY_DIR". An empty value passes here and is
        // refused only when TestPath looks it up.
        if (equals == std::string::npos || equals == 0) {
            Fail("malformed line in " + file + ": " + line);
        }
        // emplace keeps the first value when a key appears twice.
        table->emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    // bad() tells a read error apart from the end of file that ends the loop.
    if (in.bad()) {
        Fail("cannot read " + file);
    }
    return table;
}

}  // namespace

const char* TestPath(const char* key) {
    // These locals are set up once, on the first call, even with several threads, and are never
    // freed.
    static const std::string* const file = new std::string(TableFile());
    static const Table* const table = LoadTable(*file);
    const auto found = table->find(key);
    if (found == table->end()) {
        Fail(std::string("no ") + key + " in " + *file +
             " (no test folder names it among its DEFINES in tests/)");
    }
    if (found->second.empty()) {
        Fail(std::string("empty ") + key + " in " + *file);
    }
    return found->second.c_str();
}

}  // namespace qvtest
