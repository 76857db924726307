// Stand-in for the desktop's zenity program.
//
// Every start appends one record (each argument as "arg", the working folder as "cwd", each open
// descriptor as "fd") to the file named by QV_ZENITY_LOG, when set. With "--version" as first
// argument it prints QV_ZENITY_VERSION and a line feed (default "3.42.1"; nothing at all when the
// variable is set but empty). The exit status of every start is QV_ZENITY_EXIT (default 0).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin_records.h"

int main(int argc, char** argv) {
    qvtest::StandinRecord record = qvtest::RecordOfThisStart(argc, argv, true);
    if (const char* log = std::getenv("QV_ZENITY_LOG")) {
        qvtest::AppendStandinRecord(log, record);
    }

    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        const char* version = std::getenv("QV_ZENITY_VERSION");
        if (version == nullptr) {
            std::fputs("3.42.1\n", stdout);
        } else if (*version != '\0') {
            std::fputs(version, stdout);
            std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }

    const char* exitText = std::getenv("QV_ZENITY_EXIT");
    return exitText != nullptr ? std::atoi(exitText) : 0;
}
