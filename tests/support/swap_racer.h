// A local user who swaps two entries of the file system (files, folders or links) back and forth
// as fast as it can, in a child process of its own, until stopped: the attacker of tests that
// show a path check cannot be raced.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qvtest {

class SwapRacer {
public:
    // Starts swapping a and b (an atomic exchange, so both names always exist) as uid (group
    // gid); returns once the first swap is done, or the child failed.
    SwapRacer(const std::string& a, const std::string& b, uid_t uid, gid_t gid) : m_a(a), m_b(b) {
        if (pipe2(m_stop, O_CLOEXEC) != 0 || pipe2(m_report, O_CLOEXEC) != 0)
            std::abort();
        // Taken before fork: the child only makes system calls.
        const char* first = m_a.c_str();
        const char* second = m_b.c_str();
        m_pid = fork();
        if (m_pid < 0)
            std::abort();
        if (m_pid == 0) {
            close(m_stop[1]);
            close(m_report[0]);
            if (setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
            fcntl(m_stop[0], F_SETFL, O_NONBLOCK);
            unsigned long swaps = 0;
            while (true) {
                if (renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0 && ++swaps == 1 &&
                    write(m_report[1], "s", 1) != 1)
                    _exit(4);
                char c;
                if (read(m_stop[0], &c, 1) == 0)
                    break;  // the test closed its end
            }
            if (write(m_report[1], &swaps, sizeof swaps) != sizeof swaps)
                _exit(4);
            _exit(0);
        }
        close(m_stop[0]);
        close(m_report[1]);
        char c = 0;
        m_started = read(m_report[0], &c, 1) == 1;
    }
    SwapRacer(const SwapRacer&) = delete;
    SwapRacer& operator=(const SwapRacer&) = delete;
    ~SwapRacer() { Stop(); }

    bool Started() const { return m_started; }

    // Stops the racer (waiting for it) and answers how often it swapped.
    unsigned long Stop() {
        if (m_pid <= 0)
            return m_swaps;
        close(m_stop[1]);
        if (read(m_report[0], &m_swaps, sizeof m_swaps) != sizeof m_swaps)
            m_swaps = 0;
        close(m_report[0]);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return m_swaps;
    }

private:
    std::string m_a, m_b;
    int m_stop[2] = {-1, -1};
    int m_report[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_started = false;
    unsigned long m_swaps = 0;
};

}  // namespace qvtest
