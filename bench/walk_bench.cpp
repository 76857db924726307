// One walk of the HXP utility library, run as its own process so that bench/walk_bench.py can time
// it and read its peak memory beside the system's own tools.
// Usage: walk_bench remove|delete-contents|set-permission|read-write|copy|merge PATH [DESTINATION]
//        walk_bench run PROGRAM [ARGUMENT...]
// The second form runs PROGRAM under a soft limit of 1,024 descriptors and prints its wall time
// (ms), peak memory (KiB) and exit status. A process's peak memory counts what its parent held when
// it forked, so every measured program is started from this small program, never from the script.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <boost/filesystem/path.hpp>

#include "file_system_util.h"

namespace FSU = Quorvex::HXPUtils::FileSystemUtil;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OPERATION PATH [DESTINATION]\n", argv[0]);
        return 2;
    }
    const std::string operation = argv[1];
    if (operation == "run") {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max < 1024 ? limit.rlim_max : 1024;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execvp(argv[2], argv + 2);
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
            return 2;
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%.3f %ld %d\n", elapsed.count(), usage.ru_maxrss,
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 0;
    }
    const std::string path = argv[2];
    const std::string destination = argc > 3 ? argv[3] : "";
    bool done = false;
    if (operation == "remove") {
        done = FSU::RemoveAll(path, "");
    } else if (operation == "delete-contents") {
        // The call answers nothing: what it left tells.
        FSU::DeleteContentsOfDirectory(boost::filesystem::path(path), "");
        done = FSU::IsEmpty(path, "");
    } else if (operation == "set-permission") {
        done = FSU::SetUserPermission(path, "") == HXP_STATUS_SUCCESS;
    } else if (operation == "read-write") {
        done = FSU::SetUserReadWritePermissions(path, true, "") == HXP_STATUS_SUCCESS;
    } else if (operation == "copy") {
        done = FSU::CopyFolder(path, destination, false, "") == HXP_STATUS_SUCCESS;
    } else if (operation == "merge") {
        done = FSU::MergeFolder(path, destination, {}, "") == HXP_STATUS_SUCCESS;
    } else {
        std::fprintf(stderr, "unknown operation %s\n", operation.c_str());
        return 2;
    }
    return done ? 0 : 1;
}
