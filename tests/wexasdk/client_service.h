// Starts copies of the client-service stand-in for the desktop SDK tests. Header-only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox.h"
#include "test_files.h"

namespace wexatest {

// The stand-in program built with the tests.
inline std::string ClientServiceStandin() {
    return std::string(QV_STANDIN_DIR) + "/WEXAClientService";
}

// Reads the stand-in's "ready" line from the read end of its standard output's pipe and closes it;
// true once the stand-in runs.
inline bool ReadReadyLine(int readEnd) {
    char buffer[6] = {};
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(readEnd, buffer + got, sizeof buffer - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(readEnd);
    return std::string(buffer, got) == "ready\n";
}

// A running copy of the stand-in, started by its absolute path; killed and waited for when the
// object goes away.
class RunningService {
public:
    // Copies the stand-in to `program` (an absolute path) and starts it there; returns once it runs.
    explicit RunningService(const std::string& program) {
        qvtest::CopyFile(ClientServiceStandin(), program);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], STDOUT_FILENO);
            char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
        close(ends[1]);
        if (!ReadReadyLine(ends[0]) || pid_ < 0)
            throw std::runtime_error("the client-service stand-in did not start: " + program);
    }
    ~RunningService() { Stop(); }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    pid_t Pid() const { return pid_; }

    // The process has ended and was waited for elsewhere: its id must never be signalled again.
    void Reaped() { pid_ = -1; }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Client services as an installed SDK runs them, and as the suite's own tests start them: root's
// and uid 1000's from "bin2" of the SDK folder, each in a mount namespace of its own, root's from
// "bin3" and a non-dumpable one of uid 1000 from "bin4". They run in the calling test's sandbox and
// are stopped when the object goes.
class LookAlikeServices {
public:
    explicit LookAlikeServices(const std::string& sdk) {
        for (const char* copy : {"/bin2", "/bin3", "/bin4"}) {
            qvtest::CopyFile(ClientServiceStandin(), sdk + copy + "/WEXAClientService");
            chmod((sdk + copy + "/WEXAClientService").c_str(), 0755);
        }
        Start(sdk + "/bin2/WEXAClientService", 0, true, false);
        Start(sdk + "/bin2/WEXAClientService", 1000, true, false);
        Start(sdk + "/bin3/WEXAClientService", 0, false, false);
        Start(sdk + "/bin4/WEXAClientService", 1000, false, true);
    }
    ~LookAlikeServices() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    LookAlikeServices(const LookAlikeServices&) = delete;
    LookAlikeServices& operator=(const LookAlikeServices&) = delete;

    // The services that run (all four once started).
    const std::vector<pid_t>& Pids() const { return pids_; }

private:
    void Start(const std::string& program, uid_t uid, bool ownNamespace, bool nonDumpable) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {program, "600"};
        if (nonDumpable)
            args.push_back("non-dumpable");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(ends[1], STDOUT_FILENO);
            if (ownNamespace && (unshare(CLONE_NEWNS) != 0 ||
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
                _exit(125);
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
                _exit(126);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(ends[1]);
        if (pid < 0) {
            close(ends[0]);
            return;
        }
        if (!ReadReadyLine(ends[0])) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        pids_.push_back(pid);
    }

    std::vector<pid_t> pids_;
};

// Runs the calling test program anew in a sandbox of its own (as a test runner starts it), whole
// but for the cases the GoogleTest filter `excluded` names; answers how it ended.
inline qvtest::ChildResult RunSelfInNewSandbox(const std::string& excluded) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    qvtest::ChildOptions options;
    options.argv = {std::string(self, static_cast<size_t>(length)), "--gtest_filter=-" + excluded};
    options.env["QV_TEST_SANDBOX_ACTIVE"] = std::nullopt;
    options.timeout = std::chrono::minutes(10);
    return qvtest::RunChild(options);
}

}  // namespace wexatest
