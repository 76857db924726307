// A child program for process-launch tests.
//
// Every start appends one record to the file named by QV_PROBE_LOG (when set): each argument as
// "arg", the working folder as "cwd", "pid", "uid", "gid", the supplementary groups as "groups"
// (comma-separated), and each open descriptor as "fd". Then
// it sleeps QV_PROBE_SLEEP_MS milliseconds (when set), ends itself with signal QV_PROBE_SIGNAL (when
// set), or exits with status QV_PROBE_EXIT (default 0).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "standin_records.h"

int main(int argc, char** argv) {
    qvtest::StandinRecord record = qvtest::RecordOfThisStart(argc, argv, true);
    record.fields.emplace_back("pid", std::to_string(getpid()));
    record.fields.emplace_back("uid", std::to_string(getuid()));
    record.fields.emplace_back("gid", std::to_string(getgid()));
    gid_t groups[256];
    const int groupCount = getgroups(256, groups);
    std::string groupList;
    for (int i = 0; i < groupCount; ++i) {
        groupList += (i == 0 ? "" : ",") + std::to_string(groups[i]);
    }
    record.fields.emplace_back("groups", groupList);
    if (const char* log = std::getenv("QV_PROBE_LOG")) {
        qvtest::AppendStandinRecord(log, record);
    }

    if (const char* sleepText = std::getenv("QV_PROBE_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleepText)));
    }
    if (const char* signalText = std::getenv("QV_PROBE_SIGNAL")) {
        const int number = std::atoi(signalText);
        signal(number, SIG_DFL);
        raise(number);
    }
    const char* exitText = std::getenv("QV_PROBE_EXIT");
    return exitText != nullptr ? std::atoi(exitText) : 0;
}
