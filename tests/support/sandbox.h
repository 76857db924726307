// Test sandbox: every test process runs in a private mount namespace in which the fixed system
// folders that the programs under test read and write ("/var/lib/Quorvex", "/usr/local/Quorvex",
// "/opt", "/tmp") are fresh tmpfs mounts and HOME is a new empty folder. Nothing a test does
// there reaches the machine's real folders. The source and build trees are read-only inside (but
// for the build's output folders), so no test can change or remove them, wherever they lie, and
// every user can reach them, so programs of the build run as another user start from any checkout.
// Each test program also has a PID namespace of its own: it sees only the processes it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// The folders covered by tmpfs inside the sandbox.
const std::vector<std::string>& SandboxedFolders();

// Moves the calling process into a sandbox: re-executes the running program through "unshare
// --mount --propagation private" and, in the new namespace, mounts the tmpfs folders and sets HOME;
// then runs the program once more as process 2 of a PID namespace of its own (3 in a
// ThreadSanitizer build, whose run-time gives init a thread of its own), with its own /proc, so
// that it sees only the processes it starts. At a terminal and under a runner the sandbox behaves
// as "unshare --fork --pid" does: the program stays in the process group of the process the caller
// started (the job), so job control and every signal sent to the job reach it directly, once; that
// process passes nothing on and decides nothing of its own. It holds back every signal that would
// end or stop it (but SIGKILL), so a signal the program handles never ends the run; it stops when,
// and only when, the program stops, by the program's stop signal, so a shell reports the same stop,
// and fg, bg or SIGCONT to the job make both go on; and it ends as the program ends (its exit
// status, or the signal that ended it, without a core file of its own). A signal sent to the job
// while the sandbox starts is not lost: the program gets it as it starts, before it runs any code
// of its own, and signals that came before it take effect in the order they came (a stop, then an
// ending signal: the job stops, and ends when it goes on). The program starts with the signal
// dispositions and mask the caller left. A signal sent to that process alone once the sandbox runs
// does not reach the program; killed, it takes every process of the namespace with it. Processes
// orphaned inside are reaped there. Returns normally only inside the sandbox. Needs root; without
// it, prints a clear message to standard error and exits with status 1.
void EnterSandbox(int argc, char** argv);

// The machine's own view of an absolute path (its mount namespace, outside the sandbox), through
// the machine's root folder held open by the test program; empty when the program was not started
// into the sandbox by EnterSandbox (a program started inside an existing sandbox has none).
std::string MachineView(const std::string& path);

// Covers folder with a fresh tmpfs in the calling process's mount namespace, keeping the given
// folders below it visible. A missing folder is created only inside that namespace (its nearest
// existing ancestor is shadowed by a tmpfs showing the same entries), never on the machine.
// Used by the sandbox's set-up; needs root and a private mount namespace.
void CoverFolder(const std::string& folder, const std::vector<std::string>& kept);

// The folders that stay visible inside the sandbox even when they lie in a covered folder: the
// source and build trees (a checkout may live under "/tmp"), the working folder and those named in
// QV_SANDBOX_KEEP (separated by ":").
std::vector<std::string> KeptFolders();

// The folders that are read-only inside the sandbox wherever they lie, so that no test can change
// or empty them: the source and build trees, and the working folder when it lies in a covered
// folder (where a test could otherwise remove it with the covered folder's other entries).
std::vector<std::string> ReadOnlyFolders();

// The folders inside those that stay writable: the build tree's folders for what the tests leave
// to be looked at (the test output folder, the sanitizers' reports) and those named in
// QV_SANDBOX_KEEP.
std::vector<std::string> WritableFolders();

// Makes every folder on path, path included, searchable by every user inside this mount namespace
// (a folder without that right is shadowed by a tmpfs with the same owner, entries and mode plus
// the search bits), so that programs of the build run as another user can be reached from a
// checkout inside a folder only its owner may enter, such as "/root". Needs root and a private
// mount namespace.
void MakeReachable(const std::string& path);

// Makes the readOnly folders reachable and read-only (mounts below them included) and then the
// writable folders that exist reachable and writable, in the calling process's mount namespace.
// Used by the sandbox's set-up after the covered folders are mounted; needs root and a private
// mount namespace.
void KeepTreesWhole(const std::vector<std::string>& readOnly, const std::vector<std::string>& writable);

// True when this process runs inside the sandbox.
bool InSandbox();

// Hides a file of the machine (for example "/etc/passwd") behind a private copy with the given
// content, visible only inside this sandbox. The file must exist on the machine.
void OverlayFile(const std::string& path, const std::string& content);

// Makes a user known to the user database inside the sandbox (an extra /etc/passwd and
// /etc/group line through OverlayFile). The home folder is created and owned by the user.
void AddSandboxUser(const std::string& name, uid_t uid, gid_t gid, const std::string& home);

// For a child between fork and exec (async-signal-safe): every signal back to its default action
// and none blocked, whatever the test program inherited (nohup's ignored SIGHUP, the SIGINT and
// SIGQUIT a shell lets a background command ignore). A test that sends a signal to a process it
// starts, or has it send one, calls it there, so that the signal is delivered under any runner.
void DefaultSignalsInChild();

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string workingDir;         // empty: inherit
    // Written to /proc/self/loginuid in the child before exec, which sets the login name that
    // getlogin() reports.
    std::optional<uid_t> loginUid;
    std::optional<uid_t> uid;  // run the child as this user (group from gid, else same as uid)
    std::optional<gid_t> gid;
    // Environment changes: a value sets the variable, std::nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<mode_t> umask;
    std::string stdinText;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // Starts the child with every signal at its default action and none blocked
    // (DefaultSignalsInChild); otherwise it inherits what the test program has.
    bool defaultSignals = false;
};

struct ChildResult {
    bool exited = false;    // normal exit
    int exitCode = -1;      // valid when exited
    int termSignal = 0;     // signal that ended the child, when it did not exit
    bool timedOut = false;  // killed after the time-out
    std::string out;        // standard output
    std::string err;        // standard error
};

// Starts a program by fork and exec (never through a shell), feeds it stdinText while collecting
// its output (so a large input with a large reply never blocks both sides) and waits for it at
// most timeout (then kills it).
ChildResult RunChild(const ChildOptions& options);

}  // namespace qvtest
