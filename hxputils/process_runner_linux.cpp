// Starting system programs by posix_spawn with argument vectors, joined by pipes.
#include "process_runner_linux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <boost/process/exception.hpp>

#include "unique_fd.h"

// Every child receives this process's environment through this variable, passed to posix_spawn.
extern char** environ;

namespace Quorvex {
namespace HXPUtils {
namespace ProcessRunner {

namespace {

// Owns a posix_spawn file-actions record.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&mActions); }
    // Copying is deleted so that each initialised record is destroyed by exactly one destructor.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { ::posix_spawn_file_actions_destroy(&mActions); }
    posix_spawn_file_actions_t* get() { return &mActions; }

private:
    posix_spawn_file_actions_t mActions;
};

// The regular-file test is needed because access with X_OK also succeeds for a folder that may be
// searched.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The step text ends up in what(); GetPathsOfProcessesUsingFileAtPathImpl tells an unstartable
// program ("execve failed") from a failed pipe or fork by it.
[[noreturn]] void ThrowStartError(int error, const char* step) {
    throw boost::process::process_error(std::error_code(error, std::system_category()), step);
}

// Retries on EINTR and loops past any status that is neither an exit nor a signal ending; any
// other waitpid failure, such as ECHILD, returns with reaped left false.
void WaitFor(pid_t pid, StageResult& result) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == -1 && errno == EINTR) {
            continue;
        }
        if (done != pid) {
            return;
        }
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            continue;
        }
        break;
    }
    result.reaped = true;
    result.waitStatus = status;
}

// Starts argv with the given standard input and output (-1 keeps the caller's). Returns the child.
pid_t Spawn(const std::vector<std::string>& argv, int input, int output) {
    if (argv.empty() || argv[0].empty()) {
        ThrowStartError(ENOENT, "execve failed");
    }
    // The pointers refer to the strings of argv, which outlive the posix_spawn call that reads
    // them.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        args.push_back(const_cast<char*>(word.c_str()));
    }
    // posix_spawn needs the argument vector to end with a null pointer.
    args.push_back(nullptr);

    FileActions actions;
    // The pipe ends are close-on-exec; their copies on 0 and 1 are not.
    if (input >= 0) {
        ::posix_spawn_file_actions_adddup2(actions.get(), input, STDIN_FILENO);
    }
    if (output >= 0) {
        ::posix_spawn_file_actions_adddup2(actions.get(), output, STDOUT_FILENO);
    }
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must already be a file path, as FindProgram
    // gives.
    const int error = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), environ);
    if (error != 0) {
        // Only EAGAIN and ENOMEM count as a failed fork; ENOENT, EACCES and any other error are
        // reported as a failed execution.
        ThrowStartError(error, error == EAGAIN || error == ENOMEM ? "fork() failed" : "execve failed");
    }
    return pid;
}

}  // namespace

// A child ended by a signal, or one never reaped, counts as failed even though it started.
bool StageResult::Succeeded() const {
    return started && reaped && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string FindProgram(const std::string& word, bool currentFolderFirst) {
    if (word.empty()) {
        return std::string();
    }
    if (word.find('/') != std::string::npos) {
        return word;
    }
    if (currentFolderFirst && IsExecutableFile(word)) {
        return word;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::string();
    }
    const std::string folders(path);
    std::string::size_type start = 0;
    // Using "<=" lets a trailing ":" yield a last, empty entry, which is skipped; for
    // "/bin:/usr/bin" the folders are "/bin" (0 to 4) and "/usr/bin" (5 to 13), then start 14 ends
    // the loop.
    while (start <= folders.size()) {
        std::string::size_type end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = folders.substr(start, end - start);
        // An empty or relative entry would mean (a folder below) the working folder, which is
        // never searched implicitly.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + word;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::string();
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool inQuotes = false;
    for (std::string::size_type i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == ' ' && !inQuotes) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        // The quote stays in the word and toggles even after a backslash; for run "my file" the
        // words are run and "my file", whose outer quotes are stripped below.
        if (c == '"') {
            inQuotes = !inQuotes;
        }
        word += c;
    }
    if (inWord) {
        words.push_back(word);
    }
    for (std::string& each : words) {
        if (each.size() >= 2 && each.front() == '"' && each.back() == '"') {
            each = each.substr(1, each.size() - 2);
        }
        std::string unescaped;
        for (std::string::size_type i = 0; i < each.size(); ++i) {
            // Only a backslash directly before a quote is dropped: a\"b becomes a"b, while a\b is
            // kept as it is.
            if (each[i] == '\\' && i + 1 < each.size() && each[i + 1] == '"') {
                continue;
            }
            unescaped += each[i];
        }
        each = unescaped;
    }
    return words;
}

std::vector<StageResult> RunPipeline(const std::vector<std::vector<std::string>>& stages,
                                     const std::function<void(const char*, size_t)>& onOutput) {
    std::vector<StageResult> results(stages.size());
    std::vector<pid_t> pids(stages.size(), -1);
    // Programs started before a failure are still waited for, so none is left behind.
    struct Reaper {
        std::vector<pid_t>& pids;
        std::vector<StageResult>& results;
        ~Reaper() {
            for (size_t i = 0; i < pids.size(); ++i) {
                if (pids[i] > 0) {
                    WaitFor(pids[i], results[i]);
                    pids[i] = -1;
                }
            }
        }
    } reaper{pids, results};

    // Declared after the reaper, so during an exception these pipe ends close before the reaper
    // waits. Otherwise a running stage could block on a full pipe, and the wait would never end.
    UniqueFd previousOutput;
    UniqueFd finalOutput;
    for (size_t i = 0; i < stages.size(); ++i) {
        int ends[2];
        // The pipe is close-on-exec so that no child keeps another stage's pipe ends open, which
        // would keep the reader from ever seeing end of file.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ThrowStartError(errno, "pipe(2) failed");
        }
        UniqueFd readEnd(ends[0]);
        UniqueFd writeEnd(ends[1]);
        // The first stage gets -1 and so keeps the caller's standard input. This iteration's write
        // end closes when the loop body ends, leaving only the child's copy.
        pids[i] = Spawn(stages[i], previousOutput.Get(), writeEnd.Get());
        results[i].started = true;
        previousOutput = std::move(readEnd);
    }
    finalOutput = std::move(previousOutput);

    // With no stages this stays empty, so nothing is read and an empty result list is returned.
    if (finalOutput.Get() >= 0) {
        char buffer[8192];
        for (;;) {
            const ssize_t count = ::read(finalOutput.Get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            onOutput(buffer, static_cast<size_t>(count));
        }
        finalOutput.Reset();
    }
    for (size_t i = 0; i < stages.size(); ++i) {
        if (pids[i] > 0) {
            WaitFor(pids[i], results[i]);
            pids[i] = -1;
        }
    }
    return results;
}

pid_t StartDetached(const std::vector<std::string>& argv) {
    UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nowhere.Get() < 0) {
        ThrowStartError(errno, "pipe(2) failed");
    }
    // The descriptor closes on return; the child keeps its own copy on standard output. The pid is
    // returned but never waited for here.
    return Spawn(argv, -1, nowhere.Get());
}

}  // namespace ProcessRunner
}  // namespace HXPUtils
}  // namespace Quorvex
