// Running system programs without a shell, for the library's own queries (lsof, df, mount, lsblk)
// and its command execution.
//
// Every program receives its arguments as an argument vector: a path or a name taken from outside
// is always one argument and never reaches a shell. Children inherit the environment, the working
// folder, standard error and, unless a pipe replaces it, standard input. Internal to the library.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Quorvex {
namespace HXPUtils {
namespace ProcessRunner {

// The file to execute for a program word: the word itself when it holds a "/" (or, with
// currentFolderFirst, when it names an executable file relative to the working folder), otherwise
// the first executable regular file of that name in the absolute folders of PATH (empty and
// relative entries are skipped). Empty when none is found.
std::string FindProgram(const std::string& word, bool currentFolderFirst);

// Splits a command line into words at blanks outside double quotes. A word that begins and ends
// with a double quote loses these two quotes; a backslash followed by a double quote inside a word
// becomes a double quote.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Outcome of one program of a pipeline.
struct StageResult {
    bool started = false;
    bool reaped = false;  // false when the child could not be waited for (SIGCHLD ignored)
    int waitStatus = 0;   // as waitpid reports it, when reaped
    // True when the program ended with status 0.
    bool Succeeded() const;
};

// Starts each argument vector (argv[0] already resolved to a file) with its standard output
// connected to the next one's standard input; the last one's standard output is handed to onOutput
// chunk by chunk until it ends. Then waits for every program. Throws
// boost::process::process_error ("pipe(2) failed", "fork() failed", "execve failed") when a pipe
// cannot be made or a program cannot be started; programs already started are then waited for.
std::vector<StageResult> RunPipeline(const std::vector<std::vector<std::string>>& stages,
                                     const std::function<void(const char*, size_t)>& onOutput);

// Starts one program whose standard output goes nowhere and does not wait for it: it runs on after
// the caller returns. Throws as RunPipeline.
pid_t StartDetached(const std::vector<std::string>& argv);

}  // namespace ProcessRunner
}  // namespace HXPUtils
}  // namespace Quorvex
