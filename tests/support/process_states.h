// What a test reads of other processes in /proc: which there are, and each one's state and parent.
// One read answers for that moment only: a test waits for the state it checks (polling with a
// deadline), since a loaded machine makes a process late.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qvtest {

// The state letter of a process ('R', 'S', 'T' for stopped, 'Z' for a zombie...) and its parent;
// state 0 when it is gone.
struct ProcessState {
    char state = 0;
    pid_t parent = 0;
};

inline ProcessState StateOf(pid_t pid) {
    ProcessState result;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return result;
    // The command name in parentheses may hold blanks: the state follows its last ")", then the
    // parent.
    const size_t close = line.rfind(") ");
    if (close == std::string::npos || close + 4 >= line.size())
        return result;
    result.state = line[close + 2];
    result.parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
    return result;
}

// The processes listed in /proc, but the calling one.
inline std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && pid != getpid())
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// The processes whose parent is parent.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const pid_t pid : ProcessIds()) {
        if (StateOf(pid).parent == parent)
            children.push_back(pid);
    }
    return children;
}

}  // namespace qvtest
