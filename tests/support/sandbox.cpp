#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "test_files.h"

namespace qvtest {
namespace {

// Carries the sandbox state across exec: "entering:<ns>" names the machine's mount namespace that
// the process is leaving; "inside:<ns>" names the sandbox's own namespace once it is set up. A
// value that does not match the process's real namespace (for example one leaked into a shell) is
// ignored, so the set-up never mounts anything in the machine's own namespace.
constexpr const char* kActiveVariable = "QV_TEST_SANDBOX_ACTIVE";
constexpr const char kEntering[] = "entering:";
constexpr const char kInside[] = "inside:";

std::string MountNamespace() {
    char buffer[256];
    ssize_t n = readlink("/proc/self/ns/mnt", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

std::string SandboxState() {
    const char* value = std::getenv(kActiveVariable);
    return value != nullptr ? std::string(value) : std::string();
}

// Writes size bytes to fd whole, going on after a partial write or an interruption by a caught
// signal; false on any other error. Async-signal-safe.
bool WriteBytes(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void Die(const std::string& message) {
    const std::string line = "test sandbox: " + message + "\n";
    WriteBytes(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
}

// Creates the missing folders of path. Only ever called for paths inside a tmpfs of the sandbox,
// so nothing is created on the machine's own file system.
void MakeDirs(const std::string& path) {
    std::string partial;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            partial = path.substr(0, pos);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                Die("cannot create mount point " + partial + ": " + std::strerror(errno));
            }
        }
    }
}

std::string TmpfsOptions(mode_t mode, uid_t uid, gid_t gid) {
    char text[96];
    std::snprintf(text, sizeof(text), "mode=%04o,uid=%u,gid=%u", static_cast<unsigned>(mode & 07777),
                  static_cast<unsigned>(uid), static_cast<unsigned>(gid));
    return text;
}

void MountTmpfsAt(const std::string& folder, const std::string& options) {
    if (mount("qvtest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        Die("cannot mount tmpfs over " + folder + ": " + std::strerror(errno));
    }
}

// Replaces the existing folder with a tmpfs that shows the same entries: each entry is opened
// before the tmpfs hides it and bound back in place (symbolic links are made again), so that
// missing folders can then be created below it without touching the machine's file system. The
// tmpfs has the folder's owner and mode, plus the mode bits in addedMode.
void ShadowFolder(const std::string& folder, mode_t addedMode = 0) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        Die("cannot open " + folder + ": " + std::strerror(errno));
    }
    struct stat dirStat {};
    if (fstat(dirFd, &dirStat) != 0) {
        Die("cannot read " + folder + ": " + std::strerror(errno));
    }
    struct Entry {
        std::string name;
        int fd = -1;         // O_PATH descriptor of a non-link entry
        mode_t type = 0;     // S_IFMT bits
        std::string target;  // of a symbolic link
    };
    std::vector<Entry> entries;
    DIR* dir = fdopendir(dup(dirFd));
    if (dir == nullptr) {
        Die("cannot list " + folder + ": " + std::strerror(errno));
    }
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        Entry entry;
        entry.name = name;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        entry.type = st.st_mode & S_IFMT;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlinkat(dirFd, name.c_str(), target, sizeof(target) - 1);
            if (n < 0)
                continue;
            entry.target.assign(target, static_cast<size_t>(n));
        } else {
            entry.fd = openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (entry.fd < 0)
                continue;
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    close(dirFd);

    MountTmpfsAt(folder, TmpfsOptions(dirStat.st_mode | addedMode, dirStat.st_uid, dirStat.st_gid));
    for (auto& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (!entry.target.empty()) {
            if (symlink(entry.target.c_str(), path.c_str()) != 0) {
                Die("cannot keep the link " + path + ": " + std::strerror(errno));
            }
            continue;
        }
        int made;
        if (entry.type == S_IFDIR) {
            made = mkdir(path.c_str(), 0755);
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            made = fd >= 0 ? close(fd) : -1;
        }
        const std::string source = "/proc/self/fd/" + std::to_string(entry.fd);
        if (made != 0 || mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            Die("cannot keep " + path + " visible: " + std::strerror(errno));
        }
        close(entry.fd);
    }
}

// Makes sure folder exists, creating it only inside this mount namespace: when it is missing, its
// nearest existing ancestor is first shadowed by a tmpfs with the same entries.
void MakeMountPoint(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            Die(folder + " is not a folder");
        }
        return;
    }
    std::string ancestor = folder;
    while (true) {
        const size_t slash = ancestor.rfind('/');
        ancestor = slash == 0 ? "/" : ancestor.substr(0, slash);
        if (stat(ancestor.c_str(), &st) == 0)
            break;
    }
    if (ancestor == "/") {
        Die("cannot create " + folder + " without covering the root folder");
    }
    ShadowFolder(ancestor);
    MakeDirs(folder);
}

// Programs under test read the login name; a run from a login session must not hand them the
// developer's own name (and home folder). Tests that want one set it per child.
void ClearLoginUid() {
    int fd = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return;  // no login uid support: nothing is inherited either
    }
    const char unset[] = "4294967295";
    ssize_t written = write(fd, unset, sizeof(unset) - 1);
    close(fd);
    if (written != static_cast<ssize_t>(sizeof(unset) - 1) && getlogin() != nullptr) {
        Die("cannot clear the login uid inherited from the session");
    }
}

std::string WorkingFolder() {
    char cwd[4096];
    return getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) : std::string();
}

// The folders named in a list separated by ":" (empty entries are skipped).
std::vector<std::string> SplitList(const char* text) {
    std::vector<std::string> items;
    if (text == nullptr)
        return items;
    const std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool IsBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Binds folder onto itself (with everything mounted below it) and makes that whole bind read-only
// or writable. A read-only bind keeps every entry below it, whatever a process inside does.
void BindInPlace(const std::string& folder, bool readOnly) {
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        Die("cannot bind " + folder + " in place: " + std::strerror(errno));
    }
    struct mount_attr attributes {};
    (readOnly ? attributes.attr_set : attributes.attr_clr) = MOUNT_ATTR_RDONLY;
    if (mount_setattr(AT_FDCWD, folder.c_str(), AT_RECURSIVE, &attributes, sizeof attributes) == 0)
        return;
    if (errno != ENOSYS) {
        Die("cannot make " + folder + (readOnly ? " read-only: " : " writable: ") + std::strerror(errno));
    }
    // A kernel without mount_setattr: the bind itself changes (not the mounts below it).
    const unsigned long flags = MS_BIND | MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0) {
        Die("cannot make " + folder + (readOnly ? " read-only: " : " writable: ") + std::strerror(errno));
    }
}

}  // namespace

std::vector<std::string> KeptFolders() {
    std::vector<std::string> kept = {QV_SOURCE_ROOT, QV_BINARY_ROOT};
    const std::string cwd = WorkingFolder();
    if (!cwd.empty()) {
        kept.push_back(cwd);
    }
    for (const std::string& extra : SplitList(std::getenv("QV_SANDBOX_KEEP")))
        kept.push_back(extra);
    return kept;
}

std::vector<std::string> ReadOnlyFolders() {
    std::vector<std::string> folders = {QV_SOURCE_ROOT, QV_BINARY_ROOT};
    const std::string cwd = WorkingFolder();
    for (const std::string& covered : SandboxedFolders()) {
        if (IsBelow(cwd, covered))
            folders.push_back(cwd);
    }
    return folders;
}

std::vector<std::string> WritableFolders() {
    std::vector<std::string> folders = SplitList(QV_WRITABLE_OUTPUTS);
    for (const std::string& extra : SplitList(std::getenv("QV_SANDBOX_KEEP")))
        folders.push_back(extra);
    return folders;
}

void MakeReachable(const std::string& path) {
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string prefix = pos == std::string::npos ? path : path.substr(0, pos);
        struct stat st {};
        if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Die("cannot reach " + path + ": " + prefix + " is no folder");
        }
        if ((st.st_mode & S_IXOTH) == 0) {
            ShadowFolder(prefix, S_IXGRP | S_IXOTH);
        }
        if (pos == std::string::npos)
            return;
    }
}

void KeepTreesWhole(const std::vector<std::string>& readOnly, const std::vector<std::string>& writable) {
    std::vector<std::string> present;
    for (const std::string& folder : writable) {
        if (IsDirectory(folder))
            present.push_back(folder);
    }
    // Made reachable first: a folder shadowed to open it to others is a new mount, which the binds
    // below then cover.
    for (const std::string& folder : readOnly)
        MakeReachable(folder);
    for (const std::string& folder : present)
        MakeReachable(folder);
    for (const std::string& folder : readOnly)
        BindInPlace(folder, true);
    for (const std::string& folder : present)
        BindInPlace(folder, false);
}

// Covers folder with a fresh tmpfs, then binds the kept folders below it back into place. The kept
// folders are opened before the tmpfs hides them and bound again through /proc/self/fd.
void CoverFolder(const std::string& folder, const std::vector<std::string>& kept) {
    std::vector<std::pair<std::string, int>> held;  // kept folder and its O_PATH descriptor
    for (const auto& path : kept) {
        if (!IsBelow(path, folder))
            continue;
        int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            held.emplace_back(path, fd);
    }
    MakeMountPoint(folder);
    MountTmpfsAt(folder, folder == "/tmp" ? "mode=1777" : "mode=0755");
    for (const auto& [path, fd] : held) {
        MakeDirs(path);
        std::string source = "/proc/self/fd/" + std::to_string(fd);
        if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            Die("cannot keep " + path + " visible: " + std::strerror(errno));
        }
        close(fd);
    }
}

namespace {

void SetUpInside() {
    // unshare(1) already made every mount private; make sure before mounting anything.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Die(std::string("cannot make mounts private: ") + std::strerror(errno));
    }
    const std::string cwd = WorkingFolder();
    const std::vector<std::string> kept = KeptFolders();
    for (const auto& folder : SandboxedFolders()) {
        CoverFolder(folder, kept);
    }
    KeepTreesWhole(ReadOnlyFolders(), WritableFolders());
    // Enter the working folder again, so it is the one bound back into place.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
        Die("cannot return to the working folder " + cwd);
    }
    std::string home = "/tmp/qvtest-home";
    if (mkdir(home.c_str(), 0755) != 0 && errno != EEXIST) {
        Die("cannot create the home folder: " + std::string(std::strerror(errno)));
    }
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", "/tmp", 1);
    ClearLoginUid();
}

std::string OwnExecutable() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        Die("cannot read /proc/self/exe");
    }
    buffer[n] = '\0';
    return buffer;
}

// ---- The sandbox's own process tree ----
//
// The test program runs in a PID namespace of its own with its own /proc, so that it sees only
// the processes it started: a client service, another test run or a second checkout's suite
// elsewhere on the machine changes no result. Three processes make it, all in the process group
// the runner or the shell gave the process it started (the job):
//
//   supervisor  the process the test runner started (the runner's view of the test). It waits for
//               what init tells of the program and ends as the test program ended: with its exit
//               status, or by the same signal.
//   init        process 1 of the namespace. It mounts the namespace's /proc, starts the test
//               program, tells the supervisor when the program stops, goes on and ends, and reaps
//               every process orphaned inside. When it ends, the kernel ends everything still
//               running in the namespace.
//   test        process 2: the test program, started anew (exec) inside the namespace (process 3
//               in a ThreadSanitizer build, whose run-time starts a thread of its own in init).
//
// The sandbox is invisible to job control, as "unshare --fork --pid" is: the kernel does it all.
// The test program is in the job, so the terminal's signals (Ctrl-C, Ctrl-\, Ctrl-Z, a hang-up),
// whatever is sent to the job's group and a test's own kill(0, ...) reach it directly, once; it
// reads and writes the terminal whenever the job is in the foreground, and stops on SIGTTIN or
// SIGTTOU when it is not. Nothing is passed on, and the supervisor decides nothing of its own:
//
//   - It catches (and so holds back) every signal that would end it, but SIGKILL, and the stop
//     signals a terminal or job control sends: a signal sent to the job acts on the program alone,
//     which may handle it, ignore it or be ended or stopped by it. Init, as process 1 of its
//     namespace, gets no signal it has no handler for (but SIGKILL and SIGSTOP from outside), and
//     once the program runs it has none.
//   - It stops when, and only when, the program stops, and by the program's own stop signal, so
//     that a shell reports the job as it reports the plain program ("Stopped", "Stopped
//     (signal)", "Stopped (tty input)", "Stopped (tty output)"); fg, bg and SIGCONT to the job make
//     both go on. Init, which sees the program's stops, tells the supervisor in order on a pipe
//     and wakes it with SIGCONT when the program goes on or ends while the supervisor may be
//     stopped. A stop by SIGSTOP, which cannot be held back for a check, init itself deals to the
//     supervisor. Signals from init reach the supervisor, which lies outside init's namespace,
//     through the owner of a pipe (F_SETOWN, F_SETSIG): a write to the pipe signals it.
//   - Since every process of the sandbox is in the job, the job's group is orphaned exactly when
//     the plain program's would be: the kernel then drops a stop and wakes a stopped program with
//     SIGHUP and SIGCONT, as it does for the plain one.
//
// Signals that reach the job while the sandbox starts are not lost: from the moment the supervisor
// starts holding signals back until the program's process blocks them just before exec, each
// process on the way notes what it gets, in its own memory. A fork copies that memory, and a
// signal sent to the process group while a fork is under way reaches parent and child alike (one
// that comes just before makes the kernel deliver it first and start the fork again), so each
// child has noted all that the job got before it existed: the supervisor notes until init
// exists, init until the program is forked. The program's process then takes what was noted as
// the program would have at its start, in the order it came (ReplayNoted). While they catch
// signals, these processes make every call that a signal can interrupt again after an
// interruption (EINTR), one-off checks included, so that a signal never passes for a failure of
// their own and ends the run with it.
//
// The test program starts with the signal dispositions and mask that the runner left (nohup's
// ignored SIGHUP stays ignored); none of the supervisor's own settings reaches it. It is not
// process 1, which the kernel shields from signals it has no handler for: a test that signals
// itself, or a sanitizer's abort, behaves as on the machine. When the supervisor is killed (a
// runner's time-out sends SIGKILL), init gets SIGKILL too, and with it every process of the
// namespace. A signal sent to the supervisor alone once init exists stays with it: to signal a
// test, signal its job or the program's own pid.

// The signals the supervisor catches: every one whose default action ends a process (but SIGKILL)
// and the stop signals a terminal or job control sends, unless the runner left them ignored, and
// SIGCONT, which wakes the supervisor after its own stop. Fixed before any handler is set, read
// only afterwards.
sigset_t sCaught;
// The signals the runner left ignored, and the signal mask it left: the test program starts with
// both.
sigset_t sRunnersIgnored;
sigset_t sRunnersMask;

// What the job got before the program existed, as the kernel would have kept it for the program
// had it been there with the runner's dispositions and mask: in the order it came, each signal
// once. A stop the runner did not block stops the program, and one that comes while it is stopped
// is not noted (the SIGCONT that ends the stop drops it). A SIGCONT drops every stop noted, blocked
// or not; SIGCONT itself needs no replay, since a program that does not run yet has no handler for
// it. Written only by the handler, which runs with every caught signal blocked; read in the
// program's process once it blocked them all.
volatile sig_atomic_t sNoted[NSIG];
volatile sig_atomic_t sNotedCount = 0;

bool IsStopSignal(int signalNumber) {
    return signalNumber == SIGTSTP || signalNumber == SIGTTIN || signalNumber == SIGTTOU;
}

// Signals the kernel sends a process for a fault of its own, which a handler must not outlive.
bool IsFault(int signalNumber) {
    return signalNumber == SIGILL || signalNumber == SIGTRAP || signalNumber == SIGBUS ||
           signalNumber == SIGFPE || signalNumber == SIGSEGV || signalNumber == SIGSYS;
}

bool BlockedByTheRunner(int signalNumber) {
    return sigismember(&sRunnersMask, signalNumber) == 1;
}

// A stop signal that stops the program when it gets it: one the runner did not block.
bool Stops(int signalNumber) {
    return IsStopSignal(signalNumber) && !BlockedByTheRunner(signalNumber);
}

void Note(int signalNumber) {
    const int count = sNotedCount;
    if (signalNumber == SIGCONT) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            if (!IsStopSignal(sNoted[i]))
                sNoted[kept++] = sNoted[i];
        }
        sNotedCount = kept;
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (sNoted[i] == signalNumber || (Stops(signalNumber) && Stops(sNoted[i])))
            return;  // pending already, or a stop while stopped
    }
    if (count < NSIG) {
        sNoted[count] = signalNumber;
        sNotedCount = count + 1;
    }
}

// The handler of every caught signal: notes it and does nothing else.
void Caught(int signalNumber, siginfo_t* info, void*) {
    const int savedErrno = errno;
    if (IsFault(signalNumber) && info != nullptr && info->si_code > 0) {
        // A real fault of this process (what another process sends has si_code 0 or below): the
        // default action ends it when the faulting instruction runs again.
        signal(signalNumber, SIG_DFL);
    } else {
        Note(signalNumber);
    }
    errno = savedErrno;
}

// The supervisor starts holding signals back: every caught signal gets the noting handler, and
// none is blocked (what was pending under the runner's mask is noted at once).
void CatchSignals() {
    sigemptyset(&sCaught);
    sigemptyset(&sRunnersIgnored);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber == SIGKILL || signalNumber == SIGSTOP)
            continue;
        if (signalNumber > 31 && (signalNumber < SIGRTMIN || signalNumber > SIGRTMAX))
            continue;  // the C library's own
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0)
            continue;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        if (ignored)
            sigaddset(&sRunnersIgnored, signalNumber);
        // What ends no process by default stays as it is; SIGCHLD's default lets the waits work.
        if (signalNumber == SIGCHLD || signalNumber == SIGURG || signalNumber == SIGWINCH)
            continue;
        if (ignored && signalNumber != SIGCONT)
            continue;
        sigaddset(&sCaught, signalNumber);
    }
    struct sigaction action {};
    action.sa_sigaction = &Caught;
    // Without SA_RESTART: a wait is interrupted and tried again, so that a handler runs at once
    // even where a sanitizer's run-time defers it to the end of the call it interrupted.
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = sCaught;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&sCaught, signalNumber) == 1)
            sigaction(signalNumber, &action, nullptr);
    }
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, &sRunnersMask);
}

// Gives every signal in `which` the action the runner left: ignored or the default.
// Async-signal-safe.
void RunnersActions(const sigset_t& which) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&which, signalNumber) != 1 || signalNumber == SIGKILL || signalNumber == SIGSTOP)
            continue;
        action.sa_handler = sigismember(&sRunnersIgnored, signalNumber) == 1 ? SIG_IGN : SIG_DFL;
        sigaction(signalNumber, &action, nullptr);
    }
}

// In the program's process, every signal blocked, just before exec (async-signal-safe): the program
// gets what the job got before it existed as it would have got it at its start, with the runner's
// dispositions and mask, in the order it came. What the runner blocked is left pending for it. The
// first of the others takes effect here, before the program runs any code of its own: a signal
// that ends a process ends it, a stop stops it until its job goes on (the kernel drops it in an
// orphaned process group). What came after that stop was pending while the program was stopped
// and stays pending together: the kernel takes it when the runner's mask is restored, the
// lowest-numbered first, as for a stopped program that goes on. No core file is written of this
// image, which is not the program's (exec makes the program's own image dumpable again).
void ReplayNoted() {
    prctl(PR_SET_DUMPABLE, 0);
    sigset_t caught = sCaught;
    sigaddset(&caught, SIGCHLD);
    RunnersActions(caught);
    bool taken = false;
    const int count = sNotedCount;
    for (int i = 0; i < count; ++i) {
        const int signalNumber = sNoted[i];
        raise(signalNumber);
        if (taken || BlockedByTheRunner(signalNumber))
            continue;
        taken = true;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signalNumber);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        sigprocmask(SIG_BLOCK, &one, nullptr);
    }
}

// A test may hold the sandbox at each moment of its start-up, to send its job a signal there:
// QV_SANDBOX_PAUSE_FD names a socket the sandbox was started with. At each moment the process
// there writes the moment's name and a line feed to it and waits for a byte back: "holding" (in
// the supervisor, which holds signals back; init does not exist yet), "init" (in init; the program
// is not forked yet) and "forked" (in the program's process, before it takes what was noted). The
// variable is removed at once and the socket is not passed on to the program.
constexpr const char* kPauseVariable = "QV_SANDBOX_PAUSE_FD";
int sPauseSocket = -1;

void AdoptPauseSocket() {
    const char* value = std::getenv(kPauseVariable);
    if (value == nullptr)
        return;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    struct stat st {};
    if (*value != '\0' && *end == '\0' && fd > 2 && fd < 1024 && fstat(static_cast<int>(fd), &st) == 0 &&
        S_ISSOCK(st.st_mode)) {
        sPauseSocket = static_cast<int>(fd);
        fcntl(sPauseSocket, F_SETFD, FD_CLOEXEC);
    }
    unsetenv(kPauseVariable);
}

// Async-signal-safe.
void PauseAt(const char* moment) {
    if (sPauseSocket < 0)
        return;
    char line[32];
    const size_t length = strnlen(moment, sizeof line - 2);
    std::memcpy(line, moment, length);
    line[length] = '\n';
    if (!WriteBytes(sPauseSocket, line, length + 1))
        return;
    char byte = 0;
    while (read(sPauseSocket, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Ends this process as a child that ended with `status` did: with its exit status, or by its
// signal (default action restored first). Dying by a signal that dumps core writes no core file:
// the program's own, written where it ran (the supervisor's working folder too), is the one to
// keep.
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        // A core file or a core handler's report would be the supervisor's, not the program's.
        prctl(PR_SET_DUMPABLE, 0);
        struct rlimit none {};
        if (getrlimit(RLIMIT_CORE, &none) == 0) {
            none.rlim_cur = 0;
            setrlimit(RLIMIT_CORE, &none);
        }
        signal(signalNumber, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signalNumber);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(signalNumber);
        std::_Exit(128 + signalNumber);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// What init tells the supervisor, in order, one record a write (a pipe keeps it whole).
struct Told {
    int kind;   // one of the three below
    int value;  // the stop signal; the wait status
};
constexpr int kStopped = 1;    // the program stopped, by the signal in value
constexpr int kWentOn = 2;     // it went on after a stop
constexpr int kEnded = 3;      // it ended, with the wait status in value

// The pipes between init and the supervisor: what init tells, and two through which a write sends
// the supervisor SIGSTOP and SIGCONT.
struct InitPipes {
    int told;
    int stop;
    int wake;
    int supervisorAlive;
};

void Tell(int fd, int kind, int value) {
    const Told told{kind, value};
    WriteBytes(fd, reinterpret_cast<const char*>(&told), sizeof told);
}

void Signal(int fd) {
    const char byte = 0;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Whether fd has something to read now, or no writer left: a poll that does not wait, asked again
// when a caught signal interrupts it (a signal must never pass for an answer).
bool ReadableNow(int fd) {
    struct pollfd ready = {fd, POLLIN, 0};
    int n;
    while ((n = poll(&ready, 1, 0)) < 0 && errno == EINTR) {
    }
    return n != 0;
}

// Process 1 of the namespace: mounts its /proc, starts the test program as process 2 and reaps
// until that ends, telling the supervisor of the program's stops, of its going on and of its end;
// then exits.
[[noreturn]] void RunInit(const std::string& self, char** argv, const InitPipes& pipes) {
    // The supervisor may have died before the death signal was asked for.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        std::_Exit(1);
    if (ReadableNow(pipes.supervisorAlive))
        std::_Exit(1);
    close(pipes.supervisorAlive);
    PauseAt("init");
    if (mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        Die(std::string("cannot mount the sandbox's own /proc: ") + std::strerror(errno));
    }
    const pid_t test = fork();
    if (test < 0) {
        Die(std::string("cannot start the test program: ") + std::strerror(errno));
    }
    if (test == 0) {
        PauseAt("forked");
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
        ReplayNoted();
        sigprocmask(SIG_SETMASK, &sRunnersMask, nullptr);
        execv(self.c_str(), argv);
        Die("cannot start " + self + " in the sandbox: " + std::strerror(errno));
    }
    if (sPauseSocket >= 0)
        close(sPauseSocket);
    // From now on the program gets what the job gets; process 1 drops every signal it has no
    // handler for, and keeps none.
    sigset_t every;
    sigfillset(&every);
    sigdelset(&every, SIGCHLD);
    RunnersActions(every);
    bool stopped = false;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WUNTRACED | WCONTINUED);
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(1);  // no child left: cannot happen while the test program runs
        }
        if (ended != test)
            continue;
        const bool wentOn = WIFCONTINUED(status) || WIFSTOPPED(status);
        if (wentOn && stopped) {
            // Told before the supervisor is woken: a supervisor about to stop for the earlier
            // stop sees this record first, or is woken from that stop.
            Tell(pipes.told, kWentOn, 0);
            Signal(pipes.wake);
            stopped = false;
        }
        if (WIFSTOPPED(status)) {
            stopped = true;
            if (WSTOPSIG(status) == SIGSTOP)
                Signal(pipes.stop);
            Tell(pipes.told, kStopped, WSTOPSIG(status));
        } else if (!WIFCONTINUED(status)) {
            Tell(pipes.told, kEnded, status);
            Signal(pipes.wake);
            std::_Exit(0);
        }
    }
}

// Reads exactly size bytes from fd; false at the end of the stream or on an error.
bool ReadAll(int fd, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Makes every write to the pipe whose reading end is fd send this process signalNumber.
void SignalledByWrites(int fd, int signalNumber) {
    if (fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETSIG, signalNumber) != 0 ||
        fcntl(fd, F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
        Die(std::string("cannot have a pipe signal the supervisor: ") + std::strerror(errno));
    }
}

void Drain(int fd) {
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    }
}

// The program stopped by signalNumber (SIGTSTP, SIGTTIN or SIGTTOU): the supervisor stops by the
// same signal, unless init already told that the program went on or ended. The stop is raised
// (held pending) before that check: if the program goes on after it, init's SIGCONT comes after
// the stop was raised and cancels it, whether the supervisor is stopped by then or not. A signal
// that comes meanwhile waits until the supervisor goes on.
void StopAsTheProgram(int signalNumber, int told) {
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &all, &before);
    struct sigaction stop {};
    struct sigaction own {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signalNumber, &stop, &own);
    raise(signalNumber);
    if (!ReadableNow(told)) {
        sigset_t awaited = all;
        sigdelset(&awaited, signalNumber);
        sigdelset(&awaited, SIGCONT);
        sigsuspend(&awaited);
    }
    // A stop left pending (the program went on first) goes to the supervisor's own action.
    sigaction(signalNumber, &own, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Runs the test program again in a new PID namespace (see above); returns never. The supervisor
// ends as the test program ended.
[[noreturn]] void RunInOwnPidNamespace(const std::string& self, char** argv) {
    // Emptied before any signal is caught, where a write interrupted by one cannot lose a buffer,
    // and before init's fork, which would copy it.
    std::fflush(nullptr);
    CatchSignals();
    PauseAt("holding");
    if (unshare(CLONE_NEWPID) != 0) {
        Die(std::string("cannot make a PID namespace: ") + std::strerror(errno));
    }
    int toldPipe[2];
    int alivePipe[2];
    int stopPipe[2];
    int wakePipe[2];
    if (pipe2(toldPipe, O_CLOEXEC) != 0 || pipe2(alivePipe, O_CLOEXEC) != 0 || pipe2(stopPipe, O_CLOEXEC) != 0 ||
        pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Die(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    SignalledByWrites(stopPipe[0], SIGSTOP);
    SignalledByWrites(wakePipe[0], SIGCONT);
    const pid_t init = fork();
    if (init < 0) {
        Die(std::string("cannot start the sandbox's init: ") + std::strerror(errno));
    }
    if (init == 0) {
        close(toldPipe[0]);
        close(alivePipe[1]);
        close(stopPipe[0]);
        close(wakePipe[0]);
        RunInit(self, argv, InitPipes{toldPipe[1], stopPipe[1], wakePipe[1], alivePipe[0]});
    }
    close(toldPipe[1]);
    close(alivePipe[0]);
    // The last writer's close signals the reader too: the supervisor keeps a writing end of the
    // stop pipe, so that init's ending never stops it. That of the other pipe wakes it then.
    close(wakePipe[1]);
    if (sPauseSocket >= 0)
        close(sPauseSocket);
    Told told{};
    bool got = false;
    while ((got = ReadAll(toldPipe[0], reinterpret_cast<char*>(&told), sizeof told))) {
        Drain(stopPipe[0]);
        Drain(wakePipe[0]);
        if (told.kind == kEnded)
            break;
        if (told.kind == kStopped && told.value != SIGSTOP)
            StopAsTheProgram(told.value, toldPipe[0]);
    }
    int initStatus = 0;
    while (waitpid(init, &initStatus, 0) < 0) {
        if (errno != EINTR)
            Die(std::string("lost the sandbox's init: ") + std::strerror(errno));
    }
    // Without the test program's status (init was killed), init's own ending tells.
    EndAs(got ? told.value : initStatus);
}

// The machine's root folder, held open across the exec into the sandbox so that tests can look at
// the machine's own view of a path: passed as "<fd>:<device>:<inode>" in kMachineRootVariable and
// taken over (close-on-exec, the variable removed) by the test program, so that nothing it starts
// inherits it.
constexpr const char* kMachineRootVariable = "QV_TEST_SANDBOX_MACHINE_ROOT";
int sMachineRoot = -1;

void PassMachineRoot() {
    const int fd = open("/", O_PATH | O_DIRECTORY);  // inherited by the sandbox's processes
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        unsetenv(kMachineRootVariable);
        return;
    }
    const std::string value =
        std::to_string(fd) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    setenv(kMachineRootVariable, value.c_str(), 1);
}

void AdoptMachineRoot() {
    const char* value = std::getenv(kMachineRootVariable);
    if (value == nullptr || sMachineRoot >= 0)
        return;
    int fd = -1;
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    struct stat st {};
    if (std::sscanf(value, "%d:%llu:%llu", &fd, &dev, &ino) == 3 && fd > 2 && fstat(fd, &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_dev == dev && st.st_ino == ino) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        sMachineRoot = fd;
    }
    unsetenv(kMachineRootVariable);
}

}  // namespace

std::string MachineView(const std::string& path) {
    if (sMachineRoot < 0)
        return std::string();
    return "/proc/self/fd/" + std::to_string(sMachineRoot) + path;
}

const std::vector<std::string>& SandboxedFolders() {
    static const std::vector<std::string> folders = {"/var/lib/Quorvex", "/usr/local/Quorvex", "/opt",
                                                     "/tmp"};
    return folders;
}

bool InSandbox() {
    const std::string ns = MountNamespace();
    return !ns.empty() && SandboxState() == kInside + ns;
}

void EnterSandbox(int argc, char** argv) {
    if (InSandbox()) {
        // A program started inside an existing sandbox shares it.
        AdoptMachineRoot();
        unsetenv(kPauseVariable);
        return;
    }
    const std::string state = SandboxState();
    const std::string ns = MountNamespace();
    if (state.rfind(kEntering, 0) == 0 && !ns.empty() && state != kEntering + ns) {
        const std::string self = OwnExecutable();
        AdoptPauseSocket();
        SetUpInside();
        setenv(kActiveVariable, (kInside + ns).c_str(), 1);
        RunInOwnPidNamespace(self, argv);
    }
    if (geteuid() != 0) {
        Die("the tests run in a private mount namespace, which needs root; run them as root "
            "(CI does)");
    }
    std::string self = OwnExecutable();
    std::vector<std::string> args = {"unshare", "--mount", "--propagation", "private", "--", self};
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    std::vector<char*> raw;
    for (auto& a : args) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    const std::string machineNamespace = MountNamespace();
    if (machineNamespace.empty()) {
        Die("cannot read /proc/self/ns/mnt");
    }
    setenv(kActiveVariable, (kEntering + machineNamespace).c_str(), 1);
    PassMachineRoot();
    execvp("unshare", raw.data());
    Die(std::string("cannot start unshare: ") + std::strerror(errno));
}

void OverlayFile(const std::string& path, const std::string& content) {
    if (!InSandbox()) {
        throw std::logic_error("OverlayFile outside the sandbox would change the machine");
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("OverlayFile: " + path + " does not exist");
    }
    std::string copy = MakeTempDir("/tmp") + "/overlay";
    WriteFile(copy, content, st.st_mode & 07777);
    if (mount(copy.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("OverlayFile: cannot bind " + path + ": " + std::strerror(errno));
    }
}

namespace {

// The lines of a user database file without those naming name or the id (third field), so that a
// user added again (by a later test case in the same process) replaces the earlier entry.
std::string WithoutEntry(const std::string& text, const std::string& name, const std::string& id) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        start = end;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        const size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        const bool same = first != std::string::npos &&
                          ((first == name.size() && line.compare(0, first, name) == 0) ||
                           (third != std::string::npos && line.substr(second + 1, third - second - 1) == id));
        if (!same) {
            kept += line;
            if (kept.back() != '\n')
                kept += '\n';
        }
    }
    return kept;
}

}  // namespace

void AddSandboxUser(const std::string& name, uid_t uid, gid_t gid, const std::string& home) {
    std::string passwd = WithoutEntry(ReadFile("/etc/passwd"), name, std::to_string(uid));
    passwd += name + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + "::" + home + ":/bin/sh\n";
    std::string group = WithoutEntry(ReadFile("/etc/group"), name, std::to_string(gid));
    group += name + ":x:" + std::to_string(gid) + ":\n";
    OverlayFile("/etc/passwd", passwd);
    OverlayFile("/etc/group", group);
    MakeDirs(home);
    if (chown(home.c_str(), uid, gid) != 0) {
        throw std::runtime_error("AddSandboxUser: cannot chown " + home);
    }
}

void DefaultSignalsInChild() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            sigaction(signalNumber, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

ChildResult RunChild(const ChildOptions& options) {
    if (options.argv.empty()) {
        throw std::invalid_argument("RunChild: empty argument vector");
    }
    int inPipe[2], outPipe[2], errPipe[2], execPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(execPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("RunChild: pipe failed");
    }
    std::vector<std::string> args = options.argv;
    std::vector<char*> raw;
    for (auto& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("RunChild: fork failed");
    }
    if (pid == 0) {
        auto fail = [&](const char* what) {
            std::string msg = std::string(what) + ": " + std::strerror(errno);
            WriteBytes(execPipe[1], msg.data(), msg.size());
            _exit(127);
        };
        if (options.defaultSignals)
            DefaultSignalsInChild();
        signal(SIGPIPE, SIG_DFL);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (options.loginUid) {
            int fd = open("/proc/self/loginuid", O_WRONLY);
            std::string text = std::to_string(*options.loginUid);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                fail("cannot set the login uid");
            }
            close(fd);
        }
        for (const auto& [key, value] : options.env) {
            if (value) {
                setenv(key.c_str(), value->c_str(), 1);
            } else {
                unsetenv(key.c_str());
            }
        }
        if (options.umask)
            umask(*options.umask);
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
            fail("chdir");
        if (options.uid) {
            gid_t gid = options.gid ? *options.gid : static_cast<gid_t>(*options.uid);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*options.uid) != 0)
                fail("setuid");
        }
        execv(raw[0], raw.data());
        fail("exec");
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);

    ChildResult result;
    std::string execError;
    // Standard input is written as the child can take it, in the same loop that reads its output:
    // a child that answers while it still reads never blocks on a full pipe while this side blocks
    // on a write. A child that stops reading early ends the input (EPIPE, not SIGPIPE).
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = inPipe[1];
    if (options.stdinText.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }

    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    struct pollfd fds[4] = {
        {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {execPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string* sinks[3] = {&result.out, &result.err, &execError};
    int open = 3;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 4, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0) {
            const ssize_t put =
                write(fds[3].fd, options.stdinText.data() + written, options.stdinText.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
            }
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == options.stdinText.size()) {
                close(fds[3].fd);
                fds[3].fd = -1;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!execError.empty()) {
        throw std::runtime_error("RunChild: " + options.argv[0] + ": " + execError);
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

}  // namespace qvtest
