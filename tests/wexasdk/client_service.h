// Starts copies of the client-service stand-in for the desktop SDK tests. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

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

}  // namespace wexatest
