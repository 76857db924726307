// The error box through the desktop's zenity program.
//
// zenity is started directly with an argument vector (looked up in the absolute folders of PATH,
// never in the working folder), never through a shell:
// the box's texts come from localisation files and must reach zenity exactly as written, whatever
// quotes, dollar signs or backquotes they hold.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dialog_box_utils.h"
#include "process_runner_linux.h"
#include "unique_fd.h"

namespace Quorvex {
namespace HXPUtils {
namespace DialogBoxUtils {

namespace {

const char kZenity[] = "zenity";

// A started zenity; waited for (like pclose and system do) when its owner goes away.
class ZenityChild {
public:
    explicit ZenityChild(pid_t pid) : mPid(pid) {}
    ZenityChild(const ZenityChild&) = delete;
    ZenityChild& operator=(const ZenityChild&) = delete;
    ~ZenityChild() { Wait(); }
    bool Started() const { return mPid > 0; }
    // True when zenity ended normally with exit status 0. Waits at most once; a child that cannot be
    // waited for (the system reaps it when SIGCHLD is ignored) counts as not confirmed.
    bool Wait() {
        if (mPid <= 0)
            return mConfirmed;
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(mPid, &status, 0);
        } while (result == -1 && errno == EINTR);
        mConfirmed = result == mPid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        mPid = -1;
        return mConfirmed;
    }

private:
    pid_t mPid;
    bool mConfirmed = false;
};

// Longest single argument the kernel passes to a program (MAX_ARG_STRLEN, 32 pages of 4 KiB),
// terminator included; a longer one makes the exec fail with E2BIG.
constexpr size_t kMaxArgumentLength = 32 * 4096;

// text cut so that it fits in one argument, keeping its start; a UTF-8 character is never split.
std::string FitForArgument(const std::string& text) {
    if (text.size() < kMaxArgumentLength) {
        return text;
    }
    size_t length = kMaxArgumentLength - 1;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

// The zenity program to start: looked up in the absolute folders of PATH only, never in the
// working folder (an empty or relative PATH entry). Empty when there is none.
std::string FindZenity() {
    return ProcessRunner::FindProgram(kZenity, false);
}

// Starts the zenity program at path with args (argv[0] excluded). When stdoutFd is not negative it
// becomes the child's standard output. A zenity that cannot be executed ends at once with status
// 127, as through a shell; *execFailed, when given, then becomes true (it is learnt from a pipe
// that the successful exec closes).
pid_t StartZenity(const std::string& path, const std::vector<std::string>& args, int stdoutFd,
                  bool* execFailed = nullptr) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(kZenity));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) == -1) {
        return -1;
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (stdoutFd >= 0) {
            if (stdoutFd == STDOUT_FILENO) {
                ::fcntl(STDOUT_FILENO, F_SETFD, 0);
            } else if (::dup2(stdoutFd, STDOUT_FILENO) == -1) {
                ::_exit(127);
            }
        }
        ::execv(path.c_str(), argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    reportWrite.Reset();
    if (pid > 0 && execFailed != nullptr) {
        int error = 0;
        ssize_t count;
        do {
            count = ::read(reportRead.Get(), &error, sizeof error);
        } while (count == -1 && errno == EINTR);
        *execFailed = count > 0;
    }
    return pid;
}

// Whether "zenity --version" prints anything: at most the first 127 bytes of its first line are
// read; the text itself and the exit status do not matter.
bool ZenityAnswers(const std::string& zenity) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == -1) {
        return false;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ZenityChild probe(StartZenity(zenity, {"--version"}, writeEnd.Get()));
    writeEnd.Reset();
    if (!probe.Started()) {
        return false;
    }

    char buffer[128];
    size_t used = 0;
    while (used < sizeof buffer - 1) {
        const ssize_t count = ::read(readEnd.Get(), buffer + used, 1);
        if (count == -1 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        used += static_cast<size_t>(count);
        if (buffer[used - 1] == '\n')
            break;
    }
    // Closing the pipe first lets a probe that writes more end; then it is waited for.
    readEnd.Reset();
    probe.Wait();
    return used > 0;
}

}  // namespace

void Display(const std::string& title, const std::string& header, const std::string& message,
             const std::string& okLabel, const std::function<void()>& onOk,
             const std::function<void()>& onNoZenity, const std::string& /*unusedFirst*/,
             const std::string& /*unusedSecond*/) {
    const std::string zenity = FindZenity();
    if (zenity.empty() || !ZenityAnswers(zenity)) {
        onNoZenity();
        return;
    }

    // A text too long for one argument would keep the box from opening at all: it is cut instead.
    const std::vector<std::string> args = {
        "--error",
        "--width=400",
        "--height=170",
        FitForArgument("--title=" + title),
        FitForArgument("--text=<b>" + header + "</b>\n\n" + message),
        FitForArgument("--ok-label=" + okLabel),
    };
    bool execFailed = false;
    ZenityChild box(StartZenity(zenity, args, -1, &execFailed));
    if (!box.Started() || execFailed) {
        // The box could not be shown after all: the texts still reach the user.
        box.Wait();
        onNoZenity();
        return;
    }
    if (box.Wait()) {
        onOk();
    }
}

}  // namespace DialogBoxUtils
}  // namespace HXPUtils
}  // namespace Quorvex
