// Runs a piece of a test in a forked child (to change its user ids or environment without touching
// the test process) and hands back the text it answers. An exception in the child is answered as
// "throw: " followed by its message.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace idstdtest {

inline std::string InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        close(fds[0]);
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::string("throw: ") + e.what();
        } catch (...) {
            answer = "throw: unknown";
        }
        size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return answer;
}

// Drops the child to the given user (group = uid). Throws when that is not possible.
inline void BecomeUser(uid_t uid) {
    if (setgid(uid) != 0 || setuid(uid) != 0) {
        throw std::runtime_error("cannot become user " + std::to_string(uid));
    }
}

}  // namespace idstdtest
