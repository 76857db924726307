// Stand-in for the TOVR installer program "Installer".
//
// Each start appends one record to the file named by QV_INSTALLER_LOG: every argument ("arg"),
// the working folder ("cwd"), the real user id ("uid"), the monotonic clock at start in
// nanoseconds ("mono_ns", for timing the launcher) and every environment variable whose name
// starts with "QV_" ("env:NAME"). Then it ends as the test asks:
//   QV_INSTALLER_SLEEP_MS  stay alive this long first, with standard output and error closed so
//                          that whoever collects the launcher's output is not held up;
//   QV_INSTALLER_SIGNAL    end by this signal number;
//   QV_INSTALLER_EXIT      else exit with this status (default 0).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "standin_records.h"

extern char** environ;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long monoNs = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;

    qvtest::StandinRecord record = qvtest::RecordOfThisStart(argc, argv, true);
    record.fields.emplace_back("uid", std::to_string(getuid()));
    record.fields.emplace_back("mono_ns", std::to_string(monoNs));
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        if (equals && std::strncmp(text, "QV_", 3) == 0) {
            record.fields.emplace_back("env:" + std::string(text, equals), std::string(equals + 1));
        }
    }
    qvtest::AppendStandinRecord(Env("QV_INSTALLER_LOG"), record);

    const std::string sleepMs = Env("QV_INSTALLER_SLEEP_MS");
    if (!sleepMs.empty()) {
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
            dup2(devNull, 2);
            close(devNull);
        }
        usleep(static_cast<useconds_t>(std::atol(sleepMs.c_str())) * 1000);
    }

    const std::string signalText = Env("QV_INSTALLER_SIGNAL");
    if (!signalText.empty()) {
        const int sig = std::atoi(signalText.c_str());
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
        // A signal that does not end the process (or is blocked) falls through to the exit below.
    }
    const std::string exitText = Env("QV_INSTALLER_EXIT");
    return exitText.empty() ? 0 : std::atoi(exitText.c_str());
}
