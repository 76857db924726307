// The real Tidyhook program, run in the sandbox on fixtures in "/opt/Quorvex/WexaDesktopSDK".
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../client_service.h"
#include "Path.h"
#include "StdProcessUtil.h"
#include "WexaUtil.h"
#include "sandbox.h"
#include "sanitizer_scale.h"
#include "test_files.h"

namespace {

const std::string kSDK = "/opt/Quorvex/WexaDesktopSDK";

// Every entry below root as its relative path: folders end in "/", links in "@".
void Collect(const std::string& root, const std::string& relative, std::set<std::string>& out) {
    DIR* list = opendir((root + "/" + relative).c_str());
    if (list == nullptr)
        return;
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        lstat((root + "/" + path).c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            out.insert(path + "@");
        } else if (S_ISDIR(st.st_mode)) {
            out.insert(path + "/");
            Collect(root, path, out);
        } else {
            out.insert(path);
        }
    }
    closedir(list);
}

std::set<std::string> Tree(const std::string& root = kSDK) {
    std::set<std::string> entries;
    Collect(root, "", entries);
    return entries;
}

// Gives the SDK folder and everything in it (links themselves, not what they name) to owner.
testing::AssertionResult GiveSdkTo(uid_t owner) {
    for (std::string entry : Tree()) {
        if (entry.back() == '/')
            entry.pop_back();
        if (lchown((kSDK + "/" + entry).c_str(), owner, owner) != 0)
            return testing::AssertionFailure() << "lchown " << entry << ": " << std::strerror(errno);
    }
    if (chown(kSDK.c_str(), owner, owner) != 0)
        return testing::AssertionFailure() << "chown " << kSDK << ": " << std::strerror(errno);
    return testing::AssertionSuccess();
}

void MakeDirs(const std::string& path) {
    qvtest::WriteFile(path + "/.keep", "");
    unlink((path + "/.keep").c_str());
}

qvtest::ChildResult RunTidyhook(const std::vector<std::string>& args) {
    qvtest::ChildOptions options;
    options.argv = {QV_TIDYHOOK_PROGRAM};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout = std::chrono::seconds(20);
    return qvtest::RunChild(options);
}

void ExpectCleanExit(const qvtest::ChildResult& result) {
    EXPECT_TRUE(result.exited) << "signal " << result.termSignal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// Every case starts and ends without an SDK folder, an outside folder or marker files, so that the
// program also passes run whole.
class TidyhookCase : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        umount2((kSDK + "/bin").c_str(), MNT_DETACH);
        umount2(kSDK.c_str(), MNT_DETACH);
        Path("/opt/Quorvex").DeleteDirectoryRecursive();
        Path("/var/lib/Quorvex/outside").DeleteDirectoryRecursive();
        for (const char* name : {"wexadev", "wexadebug", "wexaverbose", "wexapid"})
            unlink((std::string("/tmp/") + name).c_str());
    }
};
using TidyhookPre = TidyhookCase;
using TidyhookPost = TidyhookCase;
using TidyhookArguments = TidyhookCase;
using TidyhookLogging = TidyhookCase;
using TidyhookProgram = TidyhookCase;
using TidyhookLinks = TidyhookCase;
using TidyhookPermissions = TidyhookCase;
using TidyhookUnseenServices = TidyhookCase;
using TidyhookIsolation = TidyhookCase;

// ---- action=pre ----

TEST_F(TidyhookPre, WithoutABinFolderNothingChanges) {
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_FALSE(qvtest::PathExists(kSDK));
    MakeDirs(kSDK + "/bin1");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), std::set<std::string>{"bin1/"});
}

TEST_F(TidyhookPre, MovesBinToTheFirstFreeNumberAndASecondRunDoesNothing) {
    qvtest::WriteFile(kSDK + "/bin/lib.so", "library", 0755);
    qvtest::WriteFile(kSDK + "/bin/sub/data", "data");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin1/", "bin1/lib.so", "bin1/sub/", "bin1/sub/data"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin1/lib.so"), "library");
    EXPECT_EQ(qvtest::ModeOf(kSDK + "/bin1/lib.so"), 0755u);
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin1/", "bin1/lib.so", "bin1/sub/", "bin1/sub/data"}));
}

TEST_F(TidyhookPre, FillsTheFirstHoleAmongTheNumberedCopies) {
    qvtest::WriteFile(kSDK + "/bin/new", "new");
    qvtest::WriteFile(kSDK + "/bin1/one", "1");
    qvtest::WriteFile(kSDK + "/bin3/three", "3");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(),
              (std::set<std::string>{"bin1/", "bin1/one", "bin2/", "bin2/new", "bin3/", "bin3/three"}));
}

TEST_F(TidyhookPre, NeverTakesANameSomethingElseHolds) {
    const std::string outside = "/var/lib/Quorvex/outside";
    qvtest::WriteFile(outside + "/keep", "keep");
    qvtest::WriteFile(kSDK + "/bin/lib.so", "library");
    ASSERT_EQ(symlink(outside.c_str(), (kSDK + "/bin1").c_str()), 0);
    qvtest::WriteFile(kSDK + "/bin2", "a file");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin1@", "bin2", "bin3/", "bin3/lib.so"}));
    EXPECT_EQ(Tree(outside), std::set<std::string>{"keep"});
}

// Whatever stands at "bin" moves aside itself, so that the installation that follows finds the
// name free: a dangling link, a link to a folder elsewhere, a plain file. The link is renamed, not
// followed: nothing it leads to is touched.
TEST_F(TidyhookPre, AnyEntryAtBinIsRenamedItselfNeverFollowed) {
    const std::string outside = "/var/lib/Quorvex/outside";
    qvtest::WriteFile(outside + "/keep", "keep", 0640);
    qvtest::WriteFile(outside + "/sub/deeper", "deeper");
    chmod(outside.c_str(), 0750);
    const std::set<std::string> outsideTree = Tree(outside);
    struct Case {
        const char* what;
        void (*make)(const std::string& bin, const std::string& outside);
        std::set<std::string> after;
    } cases[] = {
        {"dangling link",
         [](const std::string& bin, const std::string& outside) {
             ASSERT_EQ(symlink((outside + "/missing").c_str(), bin.c_str()), 0);
         },
         {"bin1@", "bin2/", "bin2/old"}},
        {"link to an outside folder",
         [](const std::string& bin, const std::string& outside) {
             ASSERT_EQ(symlink(outside.c_str(), bin.c_str()), 0);
         },
         {"bin1@", "bin2/", "bin2/old"}},
        {"plain file",
         [](const std::string& bin, const std::string&) { qvtest::WriteFile(bin, "a file", 0600); },
         {"bin1", "bin2/", "bin2/old"}},
    };
    for (const Case& c : cases) {
        // "bin2" is taken already: the entry goes to the first free name, bin1.
        qvtest::WriteFile(kSDK + "/bin2/old", "old");
        c.make(kSDK + "/bin", outside);
        struct stat before;
        ASSERT_EQ(lstat((kSDK + "/bin").c_str(), &before), 0) << c.what;
        ExpectCleanExit(RunTidyhook({"action=pre"}));
        EXPECT_EQ(Tree(), c.after) << c.what;
        struct stat moved;
        ASSERT_EQ(lstat((kSDK + "/bin1").c_str(), &moved), 0) << c.what;
        EXPECT_EQ(moved.st_ino, before.st_ino) << c.what << ": the entry itself, not a copy";
        EXPECT_EQ(moved.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(Tree(outside), outsideTree) << c.what;
        EXPECT_EQ(qvtest::ModeOf(outside), 0750u) << c.what;
        EXPECT_EQ(qvtest::ModeOf(outside + "/keep"), 0640u) << c.what;
        EXPECT_EQ(qvtest::ReadFile(outside + "/keep"), "keep") << c.what;
        Clean();
        qvtest::WriteFile(outside + "/keep", "keep", 0640);
        qvtest::WriteFile(outside + "/sub/deeper", "deeper");
        chmod(outside.c_str(), 0750);
    }
}

// A bin folder that cannot be renamed (a mount point) is copied into a new folder and emptied.
TEST_F(TidyhookPre, ABinFolderThatCannotBeRenamedIsCopied) {
    MakeDirs(kSDK + "/bin");
    ASSERT_EQ(mount("tmpfs", (kSDK + "/bin").c_str(), "tmpfs", 0, "mode=0755"), 0);
    qvtest::WriteFile(kSDK + "/bin/lib.so", "library", 0750);
    qvtest::WriteFile(kSDK + "/bin/sub/data", "data");
    ASSERT_EQ(symlink("lib.so", (kSDK + "/bin/current").c_str()), 0);
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(kSDK + "/bin1"), (std::set<std::string>{"lib.so", "sub/", "sub/data", "current@"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin1/lib.so"), "library");
    EXPECT_EQ(qvtest::ModeOf(kSDK + "/bin1/lib.so"), 0750u);
    EXPECT_EQ(Tree(kSDK + "/bin"), std::set<std::string>{});
}

// Every entry below root ("." for root itself) with its type, owner, group and mode bits.
std::map<std::string, std::string> Owners(const std::string& root) {
    std::map<std::string, std::string> owners;
    std::set<std::string> entries = Tree(root);
    entries.insert(".");
    for (std::string entry : entries) {
        if (!entry.empty() && (entry.back() == '/' || entry.back() == '@'))
            entry.pop_back();
        struct stat st;
        if (lstat((root + "/" + entry).c_str(), &st) != 0) {
            owners[entry] = "gone";
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%u:%u %o", static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(st.st_gid),
                      static_cast<unsigned>(S_ISLNK(st.st_mode) ? st.st_mode & S_IFMT : st.st_mode));
        owners[entry] = text;
    }
    return owners;
}

// Files and folders of other users in a library folder: a helper set-user-ID to uid 1000, a
// set-group-ID tool, a folder others may write holding a set-user-ID program that "nobody" put
// there, a set-group-ID folder of a user, and a link of that user.
void MakeOwnedTree(const std::string& dir) {
    auto make = [&dir](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        const std::string path = dir + "/" + name;
        if (name.back() == '/')
            MakeDirs(path);
        else
            qvtest::WriteFile(path, "#!/bin/sh\n");
        ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // after chown, which clears set-ID bits
    };
    make("lib.so", 0, 0, 0755);
    make("helper", 1000, 1000, 04755);
    make("group-tool", 0, 1000, 02755);
    make("open/", 0, 0, 0777);
    make("open/tool", 65534, 65534, 04755);
    make("userdir/", 1000, 1000, 02775);
    make("userdir/data", 1000, 1000, 0644);
    ASSERT_EQ(symlink("lib.so", (dir + "/current").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/current").c_str(), 1000, 1000), 0);
}

// What `cp -a` makes of `from` at `to`, run as `uid` (root when 0).
void CopyWithCp(const std::string& from, const std::string& to, uid_t uid) {
    qvtest::ChildOptions options;
    options.argv = {"/bin/cp", "-a", from, to};
    if (uid != 0) {
        options.uid = uid;
        options.gid = uid;
    }
    const qvtest::ChildResult result = qvtest::RunChild(options);
    ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
}

// A bin folder that cannot be renamed is copied: a tmpfs mounted at "bin", or "bin" in the lower
// layer of an overlay mounted at the SDK folder (renaming it fails with EXDEV). The copy keeps each
// entry's owner, group and mode exactly as `cp -a` does, run by the same user: run by root, no
// file of another user becomes a set-ID program of root; run by a user who cannot give files away,
// the copy gets no set-ID bit.
TEST_F(TidyhookPre, ACopyKeepsOwnersAsCpDoesAndMakesNoSetIdProgramOfRoot) {
    const std::string outside = "/var/lib/Quorvex/outside";
    struct Case {
        const char* what;
        bool overlay;
        uid_t runAs;
    } cases[] = {
        {"tmpfs at bin", false, 0},
        {"overlay's lower layer", true, 0},
        {"tmpfs at bin, run by a user", false, 4712},
    };
    qvtest::AddSandboxUser("installer", 4712, 4712, "/tmp/installer-home");
    for (const Case& c : cases) {
        std::string source = kSDK + "/bin";
        MakeDirs(outside);
        chmod(outside.c_str(), 0777);
        if (c.overlay) {
            source = outside + "/lower/bin";
            MakeOwnedTree(source);
            MakeDirs(outside + "/upper");
            MakeDirs(outside + "/work");
            MakeDirs(kSDK);
            const std::string options = "lowerdir=" + outside + "/lower,upperdir=" + outside +
                                        "/upper,workdir=" + outside + "/work,redirect_dir=off";
            ASSERT_EQ(mount("overlay", kSDK.c_str(), "overlay", 0, options.c_str()), 0) << strerror(errno);
        } else {
            MakeDirs(kSDK + "/bin");
            ASSERT_EQ(mount("tmpfs", (kSDK + "/bin").c_str(), "tmpfs", 0, "mode=0777"), 0);
            MakeOwnedTree(kSDK + "/bin");
        }
        if (c.runAs != 0) {
            ASSERT_EQ(chmod(kSDK.c_str(), 0777), 0);
        }
        CopyWithCp(source, outside + "/reference", c.runAs);
        const std::map<std::string, std::string> expected = Owners(outside + "/reference");

        qvtest::ChildOptions options;
        options.argv = {QV_TIDYHOOK_PROGRAM, "action=pre"};
        if (c.runAs != 0) {
            options.uid = c.runAs;
            options.gid = c.runAs;
        }
        ExpectCleanExit(qvtest::RunChild(options));
        EXPECT_EQ(Owners(kSDK + "/bin1"), expected) << c.what;
        for (std::string entry : Tree(kSDK + "/bin1")) {
            if (entry.back() == '/' || entry.back() == '@')
                entry.pop_back();
            struct stat st;
            ASSERT_EQ(lstat((kSDK + "/bin1/" + entry).c_str(), &st), 0) << entry;
            // Only root's own set-group-ID tool is a set-ID file of root.
            const bool setIdOfRoot = st.st_uid == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0;
            EXPECT_FALSE(setIdOfRoot && entry != "group-tool") << c.what << ": " << entry;
        }
        if (c.runAs != 0) {
            struct stat helper;
            ASSERT_EQ(stat((kSDK + "/bin1/helper").c_str(), &helper), 0);
            EXPECT_EQ(helper.st_mode & (S_ISUID | S_ISGID), 0u) << c.what;
        }
        if (c.overlay) {
            EXPECT_FALSE(qvtest::PathExists(kSDK + "/bin")) << c.what;
        }
        Clean();
    }
}

// With an SDK folder any user may write, a user flips "bin1" (and "bin2") between absent and a
// link to an outside folder while action=pre runs. Nothing is ever written outside, and the bin
// folder always ends up whole in a real numbered folder of the SDK folder.
TEST_F(TidyhookPre, AFlippedNumberedNameNeverLeadsOutsideNorLosesBin) {
    const std::string outside = "/var/lib/Quorvex/outside";
    qvtest::WriteFile(outside + "/keep", "keep");
    const std::set<std::string> outsideTree = Tree(outside);
    MakeDirs(kSDK);
    ASSERT_EQ(chmod(kSDK.c_str(), 0777), 0);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t flipper = fork();
    if (flipper == 0) {
        close(stop[1]);
        if (setgid(1000) != 0 || setuid(1000) != 0 || fcntl(stop[0], F_SETFL, O_NONBLOCK) != 0)
            _exit(1);
        char byte;
        while (read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
            for (const char* name : {"/bin1", "/bin2"}) {
                symlink(outside.c_str(), (kSDK + name).c_str());
                sched_yield();
                unlink((kSDK + name).c_str());  // never a real folder: a link only
            }
        }
        _exit(0);
    }
    close(stop[0]);
    // The flipper never pauses, so every round meets it; the sanitizers' builds run a tenth.
    const int rounds = qvtest::SanitizerScaled(300, 10);
    for (int round = 0; round < rounds; ++round) {
        const std::string content = "round " + std::to_string(round);
        qvtest::WriteFile(kSDK + "/bin/lib.so", content);
        ExpectCleanExit(RunTidyhook({"action=pre"}));
        ASSERT_EQ(Tree(outside), outsideTree) << "round " << round;
        ASSERT_FALSE(qvtest::PathExists(kSDK + "/bin")) << "round " << round;
        // Exactly one real folder holds the moved bin folder; it is removed for the next round.
        // (The flipper's links come and go while the folder is listed.)
        int found = 0;
        DIR* list = opendir(kSDK.c_str());
        ASSERT_NE(list, nullptr);
        std::vector<std::string> folders;
        while (const dirent* entry = readdir(list)) {
            struct stat st;
            const std::string path = kSDK + "/" + entry->d_name;
            if (entry->d_name[0] != '.' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                folders.push_back(path);
        }
        closedir(list);
        for (const std::string& folder : folders) {
            EXPECT_EQ(qvtest::ReadFile(folder + "/lib.so"), content);
            EXPECT_TRUE(Path(folder).DeleteDirectoryRecursive());
            ++found;
        }
        ASSERT_EQ(found, 1) << "round " << round;
    }
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(flipper, &status, 0), flipper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Tree(outside), outsideTree);
}

// ---- action=post ----

void MakeSampleSDKFolder() {
    qvtest::WriteFile(kSDK + "/bin/lib.so", "current");
    qvtest::WriteFile(kSDK + "/bin1/lib.so", "old");
    qvtest::WriteFile(kSDK + "/bin1/sub/more", "more");
    qvtest::WriteFile(kSDK + "/bin2/lib.so", "older");
    qvtest::WriteFile(kSDK + "/bin_4242/lib.so", "private");
    qvtest::WriteFile(kSDK + "/binary.txt", "text");
    qvtest::WriteFile(kSDK + "/logs/bin1/x.log", "log");
    MakeDirs(kSDK + "/cabinet");
    MakeDirs(kSDK + "/Bin3");
}

const std::set<std::string> kAfterPost = {"bin/",     "bin/lib.so", "logs/", "logs/bin1/", "logs/bin1/x.log",
                                          "cabinet/", "Bin3/"};

TEST_F(TidyhookPost, DeletesEveryTopLevelBinEntryButBin) {
    MakeSampleSDKFolder();
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin/lib.so"), "current");
}

TEST_F(TidyhookPost, KeepsTheCopyARunningClientServiceLivesIn) {
    MakeSampleSDKFolder();
    wexatest::RunningService service(kSDK + "/bin2/WEXAClientService");
    ExpectCleanExit(RunTidyhook({"action=post"}));
    std::set<std::string> expected = kAfterPost;
    expected.insert({"bin2/", "bin2/lib.so", "bin2/WEXAClientService"});
    EXPECT_EQ(Tree(), expected);
    // Once the service has ended, the next clean-up removes the copy.
    service.Stop();
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
}

TEST_F(TidyhookPost, ServiceRunningFromTheMovedBinFolderKeepsItsCopy) {
    qvtest::WriteFile(kSDK + "/bin/lib.so", "v1");
    wexatest::RunningService service(kSDK + "/bin/WEXAClientService");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    // The installation lays down a new bin folder.
    qvtest::WriteFile(kSDK + "/bin/lib.so", "v2");
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin/", "bin/lib.so", "bin1/", "bin1/lib.so",
                                             "bin1/WEXAClientService"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin1/lib.so"), "v1");
    EXPECT_EQ(StdProcessUtil::GetProcessPath(service.Pid()).str(), kSDK + "/bin1/WEXAClientService");
}

void StopService(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Starts the client-service stand-in `program` with `argv` as `uid` (root when 0, else without
// supplementary groups), after `prepare` has set the child up as root (it answers false to give
// up); answers the process id once the stand-in runs, or -1 (and nothing is left running).
template <typename Prepare>
pid_t StartServiceAs(const std::string& program, const std::vector<std::string>& argv, uid_t uid,
                     Prepare prepare) {
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        if (!prepare() || (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)))
            _exit(126);
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    close(ends[1]);
    const bool ready = wexatest::ReadReadyLine(ends[0]);
    if (pid > 0 && !ready) {
        StopService(pid);
        return -1;
    }
    return pid;
}

// Starts the client-service stand-in as uid 1000 under the name argv0, as set up by `prepare`.
template <typename Prepare>
pid_t StartForeignService(const std::string& program, const std::string& argv0, Prepare prepare) {
    return StartServiceAs(program, {argv0}, 1000, prepare);
}

// The services a case started, stopped when it ends, however it ends.
struct StartedServices {
    std::vector<pid_t> pids;
    ~StartedServices() { StopAll(); }
    void StopAll() {
        for (pid_t pid : pids)
            StopService(pid);
        pids.clear();
    }
    pid_t Add(pid_t pid) {
        if (pid > 0)
            pids.push_back(pid);
        return pid;
    }
};

// Who runs a program in the permission cases: an ordinary user (no supplementary groups), root, or
// root that may not pass over permissions (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH dropped), as a
// network filesystem that maps root to nobody treats root.
struct Runner {
    uid_t uid;
    bool overridesPermissions;
    // false: without the power to trace other users' processes (CAP_SYS_PTRACE dropped).
    bool mayTrace = true;
    // false: without the power to read and search every folder (CAP_DAC_READ_SEARCH dropped).
    bool readsEveryFolder = true;
};

// Runs `argv` as `runner` from "/", standard output discarded; answers how it ended and its
// standard error.
qvtest::ChildResult RunAs(const Runner& runner, const std::vector<std::string>& argv) {
    qvtest::ChildResult result;
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || dup2(ends[1], STDERR_FILENO) < 0 ||
            chdir("/") != 0)
            _exit(126);
        if (!runner.overridesPermissions && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                             prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            _exit(126);
        if (!runner.mayTrace && prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0) != 0)
            _exit(126);
        if (!runner.readsEveryFolder && prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
            _exit(126);
        if (runner.uid != 0 &&
            (setgroups(0, nullptr) != 0 || setgid(runner.uid) != 0 || setuid(runner.uid) != 0))
            _exit(126);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(ends[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.err.append(buffer, static_cast<size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        result.exited = WIFEXITED(status);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

// Runs Tidyhook with `args` as root, without the power to trace other users' processes
// (CAP_SYS_PTRACE) when `mayTrace` is false; standard output is discarded. Answers how it ended
// and its standard error.
qvtest::ChildResult RunTidyhookAsRoot(const std::vector<std::string>& args, bool mayTrace) {
    std::vector<std::string> argv = {QV_TIDYHOOK_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunAs({0, true, mayTrace}, argv);
}

// A user mounts a folder of theirs at a copy's path in a mount namespace of their own and runs a
// client service there: the path it shows names the copy, but not the copy Tidyhook sees. A user
// starts any program under a copy's name (argv[0]). Root, which sees what both run, cleans both
// copies; so does root that may not trace other users' processes (no CAP_SYS_PTRACE): their
// program links answer it EACCES, but their memory maps, which it reads, place them outside the
// copies.
TEST_F(TidyhookPost, ServicesThatOnlyClaimACopyDoNotKeepIt) {
    MakeSampleSDKFolder();
    const std::string own = "/var/lib/Quorvex/outside/own";
    qvtest::CopyFile(wexatest::ClientServiceStandin(), own + "/WEXAClientService");
    chmod("/var/lib/Quorvex/outside", 0755);
    StartedServices started;
    const pid_t mounted = started.Add(
        StartForeignService(kSDK + "/bin_4242/WEXAClientService", kSDK + "/bin_4242/WEXAClientService", [&] {
            return unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(own.c_str(), (kSDK + "/bin_4242").c_str(), nullptr, MS_BIND, nullptr) == 0;
        }));
    ASSERT_GT(mounted, 0);
    const pid_t named = started.Add(StartForeignService(
        own + "/WEXAClientService", kSDK + "/bin2/WEXAClientService", [] { return true; }));
    ASSERT_GT(named, 0);
    EXPECT_EQ(StdProcessUtil::GetProcessPath(mounted).str(), kSDK + "/bin_4242/WEXAClientService");

    const std::set<std::string> before = Tree();
    for (const bool mayTrace : {false, true}) {
        SCOPED_TRACE(mayTrace ? "root" : "root without CAP_SYS_PTRACE");
        for (pid_t pid : {mounted, named}) {
            const qvtest::ChildResult link =
                RunAs({0, true, mayTrace}, {"/usr/bin/stat", "-L", "/proc/" + std::to_string(pid) + "/exe"});
            EXPECT_EQ(link.exitCode == 0, mayTrace) << link.err;
        }
        ASSERT_EQ(Tree(), before);
        const qvtest::ChildResult post = RunTidyhookAsRoot({"action=post"}, mayTrace);
        ExpectCleanExit(post);
        EXPECT_EQ(Tree(), kAfterPost);
        EXPECT_EQ(post.err, "");
        MakeSampleSDKFolder();
    }
}

// ---- Services Tidyhook sees entirely (the usual case: it runs as root) ----

// The C library this process runs with, which every service maps as well.
std::string CLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

// How a client-service stand-in is started: its program file (copied there from the stand-in when
// `copyStandin`), the argv[0] it shows, a folder it loads its libraries from first, whether it runs
// in a mount namespace of its own (with a private "/tmp", as a service manager's sandboxing makes
// it) and a folder bound over another path inside that namespace only.
struct ServiceStart {
    std::string program;
    std::string argv0;
    bool copyStandin = true;
    std::string libraryFolder;
    bool ownNamespace = false;
    std::string bindFrom;
    std::string bindTo;
    std::string root;  // a folder to change root into before the program starts (`program` lies below it)
};

// Starts the stand-in as described; answers its process id once it runs (-1 when it did not
// start). The caller stops it with StopService.
pid_t StartService(const ServiceStart& start) {
    if (start.copyStandin) {
        // A program below a changed root is seen there read-only: it is copied at its own path.
        const std::string file = start.program.substr(start.root.size());
        qvtest::CopyFile(wexatest::ClientServiceStandin(), file);
        chmod(file.c_str(), 0755);
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LD_LIBRARY_PATH=", 16) != 0)
            environment.emplace_back(*variable);
    }
    if (!start.libraryFolder.empty())
        environment.push_back("LD_LIBRARY_PATH=" + start.libraryFolder);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    const std::string argv0 = start.argv0.empty() ? start.program : start.argv0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        if (start.ownNamespace) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
                _exit(125);
            if (!start.bindFrom.empty() &&
                mount(start.bindFrom.c_str(), start.bindTo.c_str(), nullptr, MS_BIND, nullptr) != 0)
                _exit(124);
        }
        std::string program = start.program;
        if (!start.root.empty()) {
            if (chroot(start.root.c_str()) != 0 || chdir("/") != 0)
                _exit(123);
            program = program.substr(start.root.size());
        }
        char* const argv[] = {const_cast<char*>(argv0.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(ends[1]);
    if (pid > 0 && !wexatest::ReadReadyLine(ends[0])) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

bool Maps(pid_t pid, const std::string& file) {
    return qvtest::ReadFile("/proc/" + std::to_string(pid) + "/maps").find(file) != std::string::npos;
}

// A service manager starts the client service in a mount namespace of its own (a private "/tmp"):
// the service runs the very program file of "bin1", so "bin1" stays.
TEST_F(TidyhookPost, AServiceInItsOwnMountNamespaceKeepsItsCopy) {
    MakeSampleSDKFolder();
    ServiceStart start;
    start.program = kSDK + "/bin1/WEXAClientService";
    start.ownNamespace = true;
    StartedServices started;
    const pid_t service = started.Add(StartService(start));
    ASSERT_GT(service, 0);
    struct stat mine;
    struct stat theirs;
    ASSERT_EQ(stat("/proc/self/ns/mnt", &mine), 0);
    ASSERT_EQ(stat(("/proc/" + std::to_string(service) + "/ns/mnt").c_str(), &theirs), 0);
    EXPECT_NE(mine.st_ino, theirs.st_ino) << "the service must run in a mount namespace of its own";

    ExpectCleanExit(RunTidyhook({"action=post"}));
    std::set<std::string> expected = kAfterPost;
    expected.insert({"bin1/", "bin1/lib.so", "bin1/sub/", "bin1/sub/more", "bin1/WEXAClientService"});
    EXPECT_EQ(Tree(), expected);
}

// A folder to change root into, as a service manager makes one: the system's programs and
// libraries, "/proc" and the sandbox's "/opt" bound into it read-only in this mount namespace.
// Unmounted and removed entry by entry (never recursively) when it goes.
class RootFolder {
public:
    static constexpr const char* kPath = "/var/lib/Quorvex/chroot";
    RootFolder() {
        Remove();
        mkdir(kPath, 0755);
        symlink("usr/lib", (std::string(kPath) + "/lib").c_str());
        symlink("usr/lib64", (std::string(kPath) + "/lib64").c_str());
        ok_ = true;
        for (const char* bound : kBound) {
            const std::string at = std::string(kPath) + bound;
            ok_ = ok_ && mkdir(at.c_str(), 0755) == 0 &&
                  mount(bound, at.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                  mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        }
    }
    ~RootFolder() { Remove(); }
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;
    bool Ok() const { return ok_; }
    static void Remove() {
        for (const char* bound : kBound) {
            const std::string at = std::string(kPath) + bound;
            umount2(at.c_str(), MNT_DETACH);
            rmdir(at.c_str());
        }
        unlink((std::string(kPath) + "/lib").c_str());
        unlink((std::string(kPath) + "/lib64").c_str());
        rmdir(kPath);
    }

private:
    static constexpr const char* kBound[] = {"/usr", "/proc", "/opt"};
    bool ok_ = false;
};

// A service whose program file was deleted or replaced by an update while it runs still runs from
// its copy: the copy stays, found by the folder the program was started from, whatever mount
// namespace or changed root the service runs in, and also by a library it maps from there.
TEST_F(TidyhookPost, AServiceWhoseProgramFileWasReplacedKeepsItsCopy) {
    const std::string libc = CLibrary();
    ASSERT_FALSE(libc.empty());
    struct Case {
        const char* what;
        bool mapsLibrary;
        bool ownNamespace;
        bool changedRoot;
        bool replaced;  // a new program renamed over it rather than deleted
        const char* below;
    } cases[] = {
        {"program deleted", false, false, false, false, ""},
        {"program replaced", false, false, false, true, ""},
        {"program replaced, in a sub-folder", false, false, false, true, "/sub"},
        {"program deleted, library mapped", true, false, false, false, ""},
        {"program replaced, own namespace", false, true, false, true, ""},
        {"program deleted, own namespace, in a sub-folder", false, true, false, false, "/sub"},
        {"program deleted, library mapped, own namespace", true, true, false, false, ""},
        {"program replaced, changed root", false, false, true, true, ""},
        {"program deleted, own namespace and changed root", false, true, true, false, "/sub"},
    };
    for (const Case& c : cases) {
        MakeSampleSDKFolder();
        RootFolder root;
        ServiceStart start;
        const std::string folder = kSDK + "/bin2" + c.below;
        start.program = folder + "/WEXAClientService";
        start.ownNamespace = c.ownNamespace;
        if (c.changedRoot) {
            ASSERT_TRUE(root.Ok()) << c.what << ": " << strerror(errno);
            start.program = RootFolder::kPath + start.program;
            start.root = RootFolder::kPath;
        }
        if (c.mapsLibrary) {
            qvtest::CopyFile(libc, folder + "/libc.so.6");
            start.libraryFolder = folder;
        }
        StartedServices started;
        const pid_t service = started.Add(StartService(start));
        ASSERT_GT(service, 0) << c.what;
        if (c.mapsLibrary) {
            ASSERT_TRUE(Maps(service, folder + "/libc.so.6")) << c.what;
        }
        const std::string program = folder + "/WEXAClientService";
        if (c.replaced) {
            qvtest::WriteFile(program + ".new", "new version", 0755);
            ASSERT_EQ(rename((program + ".new").c_str(), program.c_str()), 0) << c.what;
        } else {
            ASSERT_EQ(unlink(program.c_str()), 0) << c.what;
        }
        ASSERT_NE(qvtest::ReadFile("/proc/" + std::to_string(service) + "/maps").find(" (deleted)"),
                  std::string::npos)
            << c.what;

        ExpectCleanExit(RunTidyhook({"action=post"}));
        std::set<std::string> expected = kAfterPost;
        expected.insert({"bin2/", "bin2/lib.so"});
        if (*c.below != '\0')
            expected.insert(std::string("bin2") + c.below + "/");
        if (c.mapsLibrary)
            expected.insert(std::string("bin2") + c.below + "/libc.so.6");
        if (c.replaced)
            expected.insert(std::string("bin2") + c.below + "/WEXAClientService");
        EXPECT_EQ(Tree(), expected) << c.what;
        started.StopAll();
        Clean();
    }
}

// A user runs a program named WEXAClientService from a folder of theirs, deletes it, and puts a
// link to a copy in the folder's place: the kernel's text for the deleted program now leads into
// the copy, but only through the user's link. The copy is cleaned all the same.
TEST_F(TidyhookPost, AUsersLinkInPlaceOfADeletedProgramsFolderKeepsNothing) {
    MakeSampleSDKFolder();
    const std::string own = "/tmp/wexa-user-" + std::to_string(getpid());
    MakeDirs(own + "/d");
    qvtest::CopyFile(wexatest::ClientServiceStandin(), own + "/d/WEXAClientService");
    for (const std::string& path : {own, own + "/d", own + "/d/WEXAClientService"}) {
        ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    const pid_t service =
        StartForeignService(own + "/d/WEXAClientService", own + "/d/WEXAClientService", [] { return true; });
    ASSERT_GT(service, 0);
    StartedServices started;
    started.Add(service);
    ASSERT_EQ(unlink((own + "/d/WEXAClientService").c_str()), 0);
    ASSERT_EQ(rmdir((own + "/d").c_str()), 0);
    ASSERT_EQ(symlink((kSDK + "/bin1").c_str(), (own + "/d").c_str()), 0);
    ASSERT_EQ(lchown((own + "/d").c_str(), 1000, 1000), 0);
    EXPECT_EQ(StdProcessUtil::GetProcessPath(service).str(), own + "/d/WEXAClientService");

    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
    started.StopAll();
    unlink((own + "/d").c_str());
    rmdir(own.c_str());
}

// A service whose program lies elsewhere but that loads a library from a copy keeps that copy: the
// library would go from under it.
TEST_F(TidyhookPost, AServiceMappingALibraryFromACopyKeepsIt) {
    const std::string libc = CLibrary();
    ASSERT_FALSE(libc.empty());
    MakeSampleSDKFolder();
    qvtest::CopyFile(libc, kSDK + "/bin_4242/libc.so.6");
    ServiceStart start;
    start.program = "/var/lib/Quorvex/outside/service/WEXAClientService";
    start.libraryFolder = kSDK + "/bin_4242";
    start.ownNamespace = true;
    StartedServices started;
    const pid_t service = started.Add(StartService(start));
    ASSERT_GT(service, 0);
    ASSERT_TRUE(Maps(service, kSDK + "/bin_4242/libc.so.6"));
    ExpectCleanExit(RunTidyhook({"action=post"}));
    std::set<std::string> expected = kAfterPost;
    expected.insert({"bin_4242/", "bin_4242/lib.so", "bin_4242/libc.so.6"});
    EXPECT_EQ(Tree(), expected);
}

// Processes that only claim a copy keep nothing, even though Tidyhook reads everything about them:
// a false argv[0], a look-alike path in another mount namespace (its own folder bound over a
// copy's path there, the program deleted afterwards or not), a copy of a service's program
// elsewhere.
TEST_F(TidyhookPost, SpoofedServicesDoNotKeepACopy) {
    MakeSampleSDKFolder();
    qvtest::WriteFile(kSDK + "/bin3/lib.so", "third");
    const std::string outside = "/var/lib/Quorvex/outside";
    StartedServices spoofs;

    ServiceStart named;
    named.program = outside + "/named/WEXAClientService";
    named.argv0 = kSDK + "/bin2/WEXAClientService";
    spoofs.Add(StartService(named));

    for (const char* copy : {"bin_4242", "bin1"}) {
        ServiceStart lookAlike;
        lookAlike.program = kSDK + "/" + copy + "/WEXAClientService";
        lookAlike.copyStandin = false;
        lookAlike.ownNamespace = true;
        lookAlike.bindFrom = outside + "/own-" + copy;
        lookAlike.bindTo = kSDK + "/" + copy;
        qvtest::CopyFile(wexatest::ClientServiceStandin(), lookAlike.bindFrom + "/WEXAClientService");
        chmod((lookAlike.bindFrom + "/WEXAClientService").c_str(), 0755);
        spoofs.Add(StartService(lookAlike));
        ASSERT_EQ(spoofs.pids.size(), copy == std::string("bin1") ? 3u : 2u) << copy;
        EXPECT_EQ(StdProcessUtil::GetProcessPath(spoofs.pids.back()).str(), lookAlike.program);
    }
    // The second look-alike's program goes: the kernel then shows the copy's path as deleted.
    ASSERT_EQ(unlink((outside + "/own-bin1/WEXAClientService").c_str()), 0);

    ServiceStart copied;
    qvtest::CopyFile(wexatest::ClientServiceStandin(), kSDK + "/bin3/WEXAClientService");
    copied.program = outside + "/copied/WEXAClientService";
    qvtest::CopyFile(kSDK + "/bin3/WEXAClientService", copied.program);
    chmod(copied.program.c_str(), 0755);
    copied.copyStandin = false;
    spoofs.Add(StartService(copied));

    ASSERT_EQ(spoofs.pids.size(), 4u);
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
}

TEST_F(TidyhookPost, PlantedLinksToOutsideFoldersAreNeverFollowed) {
    const std::string outside = "/var/lib/Quorvex/outside";
    qvtest::WriteFile(outside + "/secret", "secret", 0600);
    qvtest::WriteFile(outside + "/bin/tool", "#!/bin/sh\n", 0755);
    qvtest::WriteFile(outside + "/deep/deeper/file", "deep", 0444);
    chmod((outside + "/deep").c_str(), 0750);
    const std::set<std::string> outsideTree = Tree(outside);

    MakeSampleSDKFolder();
    ASSERT_EQ(symlink(outside.c_str(), (kSDK + "/bin5").c_str()), 0);
    MakeDirs(kSDK + "/bin6/inner");
    ASSERT_EQ(symlink(outside.c_str(), (kSDK + "/bin6/outside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/secret").c_str(), (kSDK + "/bin6/inner/secret").c_str()), 0);
    ASSERT_EQ(symlink("/", (kSDK + "/bin7").c_str()), 0);
    ASSERT_EQ(mkfifo((kSDK + "/bin6/fifo").c_str(), 0666), 0);

    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
    EXPECT_EQ(Tree(outside), outsideTree);
    EXPECT_EQ(qvtest::ReadFile(outside + "/secret"), "secret");
    EXPECT_EQ(qvtest::ModeOf(outside + "/secret"), 0600u);
    EXPECT_EQ(qvtest::ModeOf(outside + "/bin/tool"), 0755u);
    EXPECT_EQ(qvtest::ReadFile(outside + "/deep/deeper/file"), "deep");
    EXPECT_EQ(qvtest::ModeOf(outside + "/deep/deeper/file"), 0444u);
    EXPECT_EQ(qvtest::ModeOf(outside + "/deep"), 0750u);
}

TEST_F(TidyhookPost, CopiesItCannotDeleteStayAndTheExitCodeIsStillZero) {
    MakeSampleSDKFolder();
    const std::set<std::string> before = Tree();
    // An ordinary user may not delete anything in the root-owned SDK folder.
    qvtest::AddSandboxUser("installer", 4712, 4712, "/tmp/installer-home");
    qvtest::ChildOptions options;
    options.argv = {QV_TIDYHOOK_PROGRAM, "action=post"};
    options.uid = 4712;
    options.gid = 4712;
    const qvtest::ChildResult result = qvtest::RunChild(options);
    ExpectCleanExit(result);
    EXPECT_EQ(Tree(), before);
}

TEST_F(TidyhookPost, NeedsNoEnvironment) {
    MakeSampleSDKFolder();
    qvtest::ChildOptions options;
    options.argv = {QV_TIDYHOOK_PROGRAM, "action=post"};
    for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TZ", "TMPDIR"})
        options.env[name] = std::nullopt;
    ExpectCleanExit(qvtest::RunChild(options));
    EXPECT_EQ(Tree(), kAfterPost);
}

TEST_F(TidyhookPost, WithoutAnSDKFolderItStillExitsWithZero) {
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_FALSE(qvtest::PathExists(kSDK));
}

// ---- Links on the way to the SDK folder ----

// An administrator moved the SDK's tree to another disk and left a link in its place: a link only
// root could have made (root's, in folders only root may change, a sticky one included) is
// followed by pre and post alike. Any other link on the way refuses both: nothing moves, nothing
// is deleted, and standard error says why.
TEST_F(TidyhookLinks, PreAndPostFollowOnlyLinksOnlyRootCouldHaveMade) {
    const std::string outside = "/var/lib/Quorvex/outside";
    const std::string disk = outside + "/disk/Quorvex";
    auto link = [](const std::string& target, const std::string& at, uid_t owner) {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
    };
    auto folder = [](const std::string& path, uid_t owner, mode_t mode) {
        MakeDirs(path);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool followed;
    } cases[] = {
        {"root's link at /opt/Quorvex", [&] { link(disk, "/opt/Quorvex", 0); }, true},
        {"root's relative link", [&] { link("../var/lib/Quorvex/outside/disk/Quorvex", "/opt/Quorvex", 0); },
         true},
        {"root's links through a sticky folder",
         [&] {
             folder(outside + "/sticky", 0, 01777);
             link(disk, outside + "/sticky/Quorvex", 0);
             link(outside + "/sticky/Quorvex", "/opt/Quorvex", 0);
         },
         true},
        {"a user's link at /opt/Quorvex", [&] { link(disk, "/opt/Quorvex", 1000); }, false},
        {"root's link in a folder others may write",
         [&] {
             folder(outside + "/open", 0, 0777);
             link(disk, outside + "/open/Quorvex", 0);
             link(outside + "/open/Quorvex", "/opt/Quorvex", 0);
         },
         false},
        {"root's link in a user's folder",
         [&] {
             folder(outside + "/user", 1000, 0755);
             link(disk, outside + "/user/Quorvex", 0);
             link(outside + "/user/Quorvex", "/opt/Quorvex", 0);
         },
         false},
        {"a user's link further down",
         [&] {
             MakeDirs("/opt/Quorvex");
             link(disk + "/WexaDesktopSDK", "/opt/Quorvex/WexaDesktopSDK", 1000);
         },
         false},
    };
    const std::string sdk = disk + "/WexaDesktopSDK";
    for (const Case& c : cases) {
        qvtest::WriteFile(sdk + "/bin/lib.so", "current");
        qvtest::WriteFile(sdk + "/bin2/lib.so", "old");
        for (const std::string& path : {outside, outside + "/disk", disk, sdk})
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        c.make();
        const std::set<std::string> before = Tree(outside);

        const qvtest::ChildResult pre = RunTidyhook({"action=pre"});
        ExpectCleanExit(pre);
        if (c.followed) {
            EXPECT_EQ(Tree(sdk), (std::set<std::string>{"bin1/", "bin1/lib.so", "bin2/", "bin2/lib.so"}))
                << c.what;
            EXPECT_EQ(pre.err, "") << c.what;
            qvtest::WriteFile(sdk + "/bin/lib.so", "installed");  // the installation's new folder
        } else {
            EXPECT_EQ(Tree(outside), before) << c.what;
            EXPECT_NE(pre.err.find("Tidyhook action=pre refused: nothing is moved or deleted in "),
                      std::string::npos)
                << c.what << ": " << pre.err;
            EXPECT_NE(pre.err.find("could have been made or changed by a user other than root"),
                      std::string::npos)
                << c.what << ": " << pre.err;
        }

        const qvtest::ChildResult post = RunTidyhook({"action=post"});
        ExpectCleanExit(post);
        if (c.followed) {
            EXPECT_EQ(Tree(sdk), (std::set<std::string>{"bin/", "bin/lib.so"})) << c.what;
            EXPECT_EQ(qvtest::ReadFile(sdk + "/bin/lib.so"), "installed") << c.what;
            EXPECT_EQ(post.err, "") << c.what;
        } else {
            EXPECT_EQ(Tree(outside), before) << c.what;
            EXPECT_NE(post.err.find("Tidyhook action=post refused: "), std::string::npos)
                << c.what << ": " << post.err;
        }
        unlink("/opt/Quorvex/WexaDesktopSDK");
        unlink("/opt/Quorvex");
        Clean();
    }
}

// ---- Folders on the way that may only be searched ----

// The entries of `tree` with the folder `from` (and all below it) named `to` instead, or left out
// when `to` is empty.
std::set<std::string> Renamed(const std::set<std::string>& tree, const std::string& from,
                              const std::string& to) {
    std::set<std::string> result;
    for (const std::string& entry : tree) {
        if (entry.compare(0, from.size() + 1, from + "/") != 0)
            result.insert(entry);
        else if (!to.empty())
            result.insert(to + entry.substr(from.size()));
    }
    return result;
}

// Standard error of an action: nothing when it went ahead, else exactly one line telling that it
// was refused, and why.
void ExpectRefusalLine(const qvtest::ChildResult& result, const std::string& action, bool refused) {
    if (!refused) {
        EXPECT_EQ(result.err, "") << "action=" << action;
        return;
    }
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind(
                  "Tidyhook action=" + action + " refused: nothing is moved or deleted in " + kSDK + ": ", 0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find("(Permission denied)\n"), std::string::npos) << result.err;
}

// The SDK folder is reached with search permission alone, as the kernel's own lookup of the path
// needs: a user cleans the SDK folder of theirs below a folder of root's they may only search
// (0711), and root does so below a folder whose mode lets even its owner only search (0111), with
// or without the power to pass over permissions; the copy a client service runs from stays. A
// folder on the way that cannot be searched, or an SDK folder the clean-up cannot list, is not
// taken for a missing one: the action is refused with one line on standard error, and nothing
// moves or goes. Each case is held to what `find` with `rm -rf` (the clean-up) and `mv` (the move)
// achieve when run by the same user on the same layout.
TEST_F(TidyhookPermissions, StepsNeedSearchPermissionOnlyAndAStepThatCannotBeLookedUpRefuses) {
    const std::string quorvex = "/opt/Quorvex";
    struct Case {
        const char* what;
        Runner runner;
        uid_t sdkOwner;
        mode_t sdkMode;
        uid_t quorvexOwner;
        gid_t quorvexGroup;
        mode_t quorvexMode;
        bool moves;                        // action=pre
        bool cleans;                       // action=post
        const char* postReason = nullptr;  // the end of action=post's refusal, when it is checked
    } cases[] = {
        {"a user below root's 0711 folder", {1000, true}, 1000, 0755, 0, 0, 0711, true, true},
        {"root below a 0111 folder", {0, true}, 0, 0755, 0, 0, 0111, true, true},
        {"root without permission override below a 0111 folder", {0, false}, 0, 0755, 0, 0, 0111, true, true},
        {"a user below root's 0700 folder", {1000, true}, 1000, 0755, 0, 0, 0700, false, false},
        {"a user below root's 0710 folder of another group",
         {1000, true},
         1000,
         0755,
         0,
         4300,
         0710,
         false,
         false},
        {"root without permission override below a user's 0700 folder",
         {0, false},
         0,
         0755,
         1000,
         1000,
         0700,
         false,
         false},
        // The move needs no listing of the SDK folder; the clean-up has to list it to find its copies.
        {"a user's SDK folder they may search and write but not read",
         {1000, true},
         1000,
         0300,
         0,
         0,
         0711,
         true,
         false,
         "/opt/Quorvex/WexaDesktopSDK cannot be opened for reading (Permission denied)\n"},
        // Its entries' names may be listed, but none can be looked at, moved or deleted; the
        // refusal names the permission that is missing.
        {"a user's SDK folder they may read and write but not search",
         {1000, true},
         1000,
         0600,
         0,
         0,
         0711,
         false,
         false,
         "/opt/Quorvex/WexaDesktopSDK cannot be searched (Permission denied)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::WriteFile(kSDK + "/bin/lib.so", "current");
        for (const char* copy : {"/bin7", "/bin8"}) {  // two stale copies alike: bin8 is for find and rm
            qvtest::WriteFile(kSDK + copy + "/lib.so", "stale");
            qvtest::WriteFile(kSDK + copy + "/sub/more", "more");
        }
        qvtest::WriteFile(kSDK + "/aside/lib.so", "aside");  // for mv
        const std::string service = kSDK + "/bin2/WEXAClientService";
        qvtest::CopyFile(wexatest::ClientServiceStandin(), service);
        ASSERT_EQ(chmod(service.c_str(), 0755), 0);
        ASSERT_TRUE(GiveSdkTo(c.sdkOwner));
        // The user's client service starts while the folders are open to it, and keeps running
        // while an update replaces its program file: its copy is known by the folder it started
        // from, reached by the same walk.
        StartedServices started;
        ASSERT_GT(started.Add(StartForeignService(service, service, [] { return true; })), 0);
        qvtest::WriteFile(service + ".new", "new version", 0755);
        ASSERT_EQ(chown((service + ".new").c_str(), c.sdkOwner, c.sdkOwner), 0);
        ASSERT_EQ(rename((service + ".new").c_str(), service.c_str()), 0);
        ASSERT_EQ(chmod(kSDK.c_str(), c.sdkMode), 0);
        ASSERT_EQ(chown(quorvex.c_str(), c.quorvexOwner, c.quorvexGroup), 0);
        ASSERT_EQ(chmod(quorvex.c_str(), c.quorvexMode), 0);
        std::set<std::string> expected = Tree();

        const qvtest::ChildResult found =
            RunAs(c.runner, {"/usr/bin/find", kSDK, "-mindepth", "1", "-maxdepth", "1", "-name", "bin8",
                             "-exec", "/bin/rm", "-rf", "{}", "+"});
        EXPECT_EQ(!qvtest::PathExists(kSDK + "/bin8"), c.cleans) << "find and rm: " << found.err;
        const qvtest::ChildResult moved =
            RunAs(c.runner, {"/bin/mv", kSDK + "/aside", kSDK + "/aside-moved"});
        EXPECT_EQ(qvtest::PathExists(kSDK + "/aside-moved"), c.moves) << "mv: " << moved.err;
        if (c.cleans)
            expected = Renamed(expected, "bin8", "");
        if (c.moves)
            expected = Renamed(expected, "aside", "aside-moved");

        const qvtest::ChildResult post = RunAs(c.runner, {QV_TIDYHOOK_PROGRAM, "action=post"});
        ExpectCleanExit(post);
        if (c.cleans)
            expected = Renamed(expected, "bin7", "");
        EXPECT_EQ(Tree(), expected) << "action=post";
        ExpectRefusalLine(post, "post", !c.cleans);
        if (c.postReason != nullptr) {
            const std::string reason = c.postReason;
            EXPECT_TRUE(post.err.size() >= reason.size() &&
                        post.err.compare(post.err.size() - reason.size(), reason.size(), reason) == 0)
                << post.err;
        }

        const qvtest::ChildResult pre = RunAs(c.runner, {QV_TIDYHOOK_PROGRAM, "action=pre"});
        ExpectCleanExit(pre);
        if (c.moves)
            expected = Renamed(expected, "bin", "bin1");
        EXPECT_EQ(Tree(), expected) << "action=pre";
        ExpectRefusalLine(pre, "pre", !c.moves);

        started.StopAll();
        Clean();
    }
}

// ---- Client services whose files cannot be read ----

// Starts the client-service stand-in at `program` as `uid`, non-dumpable when asked.
pid_t StartServiceAs(const std::string& program, uid_t uid, bool nonDumpable) {
    std::vector<std::string> argv = {program, "60"};
    if (nonDumpable)
        argv.push_back("non-dumpable");
    return StartServiceAs(program, argv, uid, [] { return true; });
}

// Whether `uid` may read the program link of the process.
bool ProgramLinkReadableBy(uid_t uid, pid_t pid) {
    const pid_t child = fork();
    if (child == 0) {
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(2);
        char target[4096];
        _exit(readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target) > 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user cleans the SDK folder of theirs below root's 0711 "/opt/Quorvex" while client services run
// from its copies. Root's service, and the user's own service that made itself non-dumpable, show
// the user their command line but not their program link nor their memory map: the clean-up cannot
// tell which copy they run from, so it keeps every copy and says why in one line on standard error.
// The user's visible service keeps its own copy only; a service that has ended and only waits to be
// reaped, or no service, keeps nothing, as `find` with `rm -rf` run by the same user removes a copy
// alike. Root sees every service, and each keeps its own copy only.
TEST_F(TidyhookUnseenServices, AServiceWhoseFilesCannotBeReadKeepsEveryCopy) {
    constexpr uid_t kUser = 1000;
    struct Service {
        const char* copy;
        uid_t uid;
        bool nonDumpable;
    };
    const Service rootsService{"bin3", 0, false};
    const Service usersNonDumpable{"bin4", kUser, true};
    const Service usersVisible{"bin5", kUser, false};
    struct Case {
        const char* what;
        std::vector<Service> services;
        bool ended;  // the services are killed and not yet reaped when the clean-up runs
    } cases[] = {
        {"root's service", {rootsService}, false},
        {"the user's non-dumpable service", {usersNonDumpable}, false},
        {"the user's visible service", {usersVisible}, false},
        {"all three", {rootsService, usersNonDumpable, usersVisible}, false},
        {"root's service that has ended and waits to be reaped", {rootsService}, true},
        {"no service", {}, false},
    };
    const std::vector<std::string> copies = {"bin3", "bin4", "bin5", "bin7"};
    for (const Runner runner : {Runner{kUser, true}, Runner{0, true}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (runner.uid == 0 ? ", cleaned by root" : ", cleaned by the user"));
            qvtest::WriteFile(kSDK + "/bin/lib.so", "current");
            // bin8 is like the others, for `find` and `rm`.
            for (const char* copy : {"bin3", "bin4", "bin5", "bin7", "bin8"}) {
                qvtest::WriteFile(kSDK + "/" + copy + "/lib.so", "stale");
                qvtest::WriteFile(kSDK + "/" + copy + "/sub/more", "more");
            }
            for (const Service& service : c.services) {
                const std::string program = kSDK + "/" + service.copy + "/WEXAClientService";
                qvtest::CopyFile(wexatest::ClientServiceStandin(), program);
                ASSERT_EQ(chmod(program.c_str(), 0755), 0);
            }
            ASSERT_TRUE(GiveSdkTo(kUser));
            ASSERT_EQ(chmod("/opt/Quorvex", 0711), 0);

            StartedServices started;
            std::vector<pid_t> unseen;  // the services the runner cannot see into
            std::set<std::string> kept;
            for (const Service& service : c.services) {
                const pid_t pid = started.Add(StartServiceAs(kSDK + "/" + service.copy + "/WEXAClientService",
                                                             service.uid, service.nonDumpable));
                ASSERT_GT(pid, 0) << service.copy;
                const bool readable = runner.uid == 0 || (service.uid == runner.uid && !service.nonDumpable);
                ASSERT_EQ(ProgramLinkReadableBy(runner.uid, pid), readable) << service.copy;
                if (c.ended) {
                    ASSERT_EQ(kill(pid, SIGKILL), 0);
                    siginfo_t info{};
                    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
                    continue;
                }
                kept.insert(service.copy);
                if (!readable)
                    unseen.push_back(pid);
            }
            if (!unseen.empty())
                kept.insert(copies.begin(), copies.end());

            std::set<std::string> expected = Tree();
            const qvtest::ChildResult found =
                RunAs(runner, {"/usr/bin/find", kSDK, "-mindepth", "1", "-maxdepth", "1", "-name", "bin8",
                               "-exec", "/bin/rm", "-rf", "{}", "+"});
            EXPECT_FALSE(qvtest::PathExists(kSDK + "/bin8")) << "find and rm: " << found.err;
            expected = Renamed(expected, "bin8", "");

            const qvtest::ChildResult post = RunAs(runner, {QV_TIDYHOOK_PROGRAM, "action=post"});
            ExpectCleanExit(post);
            for (const std::string& copy : copies) {
                if (kept.count(copy) == 0)
                    expected = Renamed(expected, copy, "");
            }
            EXPECT_EQ(Tree(), expected);
            if (unseen.empty()) {
                EXPECT_EQ(post.err, "");
            } else {
                EXPECT_EQ(std::count(post.err.begin(), post.err.end(), '\n'), 1) << post.err;
                EXPECT_EQ(post.err.rfind("Tidyhook action=post refused: nothing is moved or deleted in " +
                                             kSDK + ": the files of running client services cannot be read: ",
                                         0),
                          0u)
                    << post.err;
                for (pid_t pid : unseen) {
                    const std::string process = "process " + std::to_string(pid);
                    EXPECT_NE(post.err.find(process + " (/proc/" + std::to_string(pid) +
                                            "/exe: Permission denied)"),
                              std::string::npos)
                        << post.err;
                }
            }
            started.StopAll();
            Clean();
        }
    }
}

// ---- What each runner places: runners by services ----

// A user's FUSE mount of a folder of theirs (bindfs, without allow_other), as any user makes one:
// the kernel answers look-ups of its files by anyone but that user, root included, with EACCES.
// Debian lets every user open /dev/fuse; where this machine does not, a node open to every user is
// bound over /dev/fuse in this mount namespace only. Unmounted when it goes.
class UsersFuseMount {
public:
    UsersFuseMount(const std::string& from, const std::string& at, uid_t uid) : at_(at) {
        MakeDirs(kDevFolder);
        if (mount("qvtest", kDevFolder, "tmpfs", MS_NOSUID, "mode=0755") != 0)
            return;
        devMounted_ = true;
        const std::string node = std::string(kDevFolder) + "/fuse";
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(10, 229)) != 0 || chmod(node.c_str(), 0666) != 0 ||
            mount(node.c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr) != 0)
            return;
        nodeBound_ = true;
        qvtest::ChildOptions options;
        options.argv = {"/usr/bin/bindfs", "--no-allow-other", from, at};
        options.uid = uid;
        options.timeout = std::chrono::seconds(30);
        result_ = qvtest::RunChild(options);
        struct statfs fs {};
        constexpr long kFuseMagic = 0x65735546;
        mounted_ = result_.exited && result_.exitCode == 0 && statfs(at.c_str(), &fs) == 0 &&
                   fs.f_type == kFuseMagic;
    }
    ~UsersFuseMount() {
        umount2(at_.c_str(), MNT_DETACH);
        if (nodeBound_)
            umount2("/dev/fuse", MNT_DETACH);
        if (devMounted_)
            umount2(kDevFolder, MNT_DETACH);
    }
    UsersFuseMount(const UsersFuseMount&) = delete;
    UsersFuseMount& operator=(const UsersFuseMount&) = delete;

    bool Mounted() const { return mounted_; }
    // Why it is not mounted.
    std::string Why() const {
        if (access("/usr/bin/bindfs", X_OK) != 0)
            return "/usr/bin/bindfs is missing (scripts/install-deps installs it)";
        return "bindfs: " + result_.err;
    }

private:
    static constexpr const char* kDevFolder = "/var/lib/Quorvex/outside/dev";
    std::string at_;
    bool devMounted_ = false;
    bool nodeBound_ = false;
    bool mounted_ = false;
    qvtest::ChildResult result_;
};

// Whether `runner` may look up the program file of the process through its program link, read its
// memory map and look up its root folder.
struct Sight {
    bool link;
    bool map;
    bool root;
    bool operator==(const Sight& other) const {
        return link == other.link && map == other.map && root == other.root;
    }
};
Sight SightOf(const Runner& runner, pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    return {RunAs(runner, {"/usr/bin/stat", "-L", folder + "/exe"}).exitCode == 0,
            RunAs(runner, {"/bin/cat", folder + "/maps"}).exitCode == 0,
            RunAs(runner, {"/usr/bin/stat", "-L", folder + "/root"}).exitCode == 0};
}

// Who cleans the SDK folder (root, root without CAP_SYS_PTRACE and CAP_DAC_READ_SEARCH as an
// installer that drops them or a confined service runs, the user who owns the folder) by which
// client services run: root's from bin2, another user's from bin3, the user's own non-dumpable one
// from bin4, the user's own from bin5 whose program an update replaced while it runs, and the
// user's own from a FUSE mount of theirs elsewhere. Each row gives the copies that stay, beside
// those the clean-up kept before it placed a service by its memory map alone when its program link
// could be read, and by nothing when it could not (the "before" column, measured with that
// Tidyhook on the same rows). A service is placed by its memory map whenever the map can be read,
// whatever its program link answers: a service of root's or another user's for root without
// CAP_SYS_PTRACE, the FUSE-run one for root. A service that nothing readable places (its map
// cannot be read, or its program was deleted and its root cannot be read) keeps every copy, and
// one line on standard error names it and what could not be read. Where "before" lost a copy in
// use, that copy now stays.
//
// What a runner can read of a service is the kernel's answer, and kernels differ (this one lets
// root without CAP_SYS_PTRACE read a non-dumpable process's map, but not its program link): each
// row also gives what the runner reads on the kernel it was measured on, and where the kernel
// answers otherwise, the row's copies follow from what it answers by the same rule.
TEST_F(TidyhookUnseenServices, EachRunnerPlacesEveryServiceWhoseMapItReads) {
    constexpr uid_t kUser = 1000;
    constexpr uid_t kOtherUser = 1001;
    const Runner root{0, true};
    const Runner limitedRoot{0, true, false, false};
    const Runner user{kUser, true};
    enum Kind { kRoots, kOthers, kNonDumpable, kDeleted, kFuse };
    const char* const kCopyOf[] = {"bin2", "bin3", "bin4", "bin5", nullptr};
    const char* const kNames[] = {"root's", "another user's", "non-dumpable", "deleted program", "FUSE-run"};
    const std::vector<Kind> all = {kRoots, kOthers, kNonDumpable, kDeleted, kFuse};
    using Copies = std::set<std::string>;
    const Copies every = {"bin2", "bin3", "bin4", "bin5", "bin7"};
    struct Row {
        const char* runner;
        Runner who;
        std::vector<Kind> services;
        Copies kept;
        Copies before;  // what the clean-up that placed a service by its program link kept
        // The service whose files could not be read, and the file that could not, when one keeps
        // every copy.
        int unseen = -1;
        const char* unreadable = "";
    };
    // What each runner reads of each service (program link, map, root) on the kernel the rows were
    // measured on (Linux 6.18).
    auto measured = [](const Runner& who, Kind kind) -> Sight {
        if (who.uid == 0 && who.mayTrace)
            return {kind != kFuse, true, true};
        if (who.uid == 0)
            return {false, true, false};
        const bool own = kind != kRoots && kind != kOthers;
        return {kind == kFuse || (own && kind != kNonDumpable), own && kind != kNonDumpable,
                own && kind != kNonDumpable};
    };
    const Row rows[] = {
        {"root", root, {kRoots}, {"bin2"}, {"bin2"}},
        {"root", root, {kOthers}, {"bin3"}, {"bin3"}},
        {"root", root, {kNonDumpable}, {"bin4"}, {"bin4"}},
        {"root", root, {kDeleted}, {"bin5"}, {"bin5"}},
        {"root", root, {kFuse}, {}, {}},
        {"root", root, all, {"bin2", "bin3", "bin4", "bin5"}, {"bin2", "bin3", "bin4", "bin5"}},
        {"limited root", limitedRoot, {kRoots}, {"bin2"}, {"bin2"}},
        {"limited root", limitedRoot, {kOthers}, {"bin3"}, {"bin3"}},
        {"limited root", limitedRoot, {kNonDumpable}, {"bin4"}, {"bin4"}},
        {"limited root", limitedRoot, {kDeleted}, every, {}, kDeleted, "root"},
        {"limited root", limitedRoot, {kFuse}, {}, {}},
        {"limited root", limitedRoot, all, every, {"bin2", "bin3", "bin4"}, kDeleted, "root"},
        {"the user", user, {kRoots}, every, {}, kRoots, "exe"},
        {"the user", user, {kOthers}, every, {}, kOthers, "exe"},
        {"the user", user, {kNonDumpable}, every, {}, kNonDumpable, "exe"},
        {"the user", user, {kDeleted}, {"bin5"}, {"bin5"}},
        {"the user", user, {kFuse}, {}, {}},
        {"the user", user, all, every, {"bin5"}, kRoots, "exe"},
    };
    const std::string outside = "/var/lib/Quorvex/outside";
    for (const Row& row : rows) {
        std::string what;
        for (Kind kind : row.services)
            what += std::string(what.empty() ? "" : " and ") + kNames[kind];
        SCOPED_TRACE(std::string("cleaned by ") + row.runner + " while " + what + " run");
        qvtest::WriteFile(kSDK + "/bin/lib.so", "current");
        for (const std::string& copy : every) {
            qvtest::WriteFile(kSDK + "/" + copy + "/lib.so", "stale");
            qvtest::WriteFile(kSDK + "/" + copy + "/sub/more", "more");
        }
        for (const char* copy : kCopyOf) {
            if (copy != nullptr)
                qvtest::CopyFile(wexatest::ClientServiceStandin(), kSDK + "/" + copy + "/WEXAClientService");
        }
        ASSERT_TRUE(GiveSdkTo(kUser));
        ASSERT_EQ(chmod("/opt/Quorvex", 0711), 0);
        qvtest::CopyFile(wexatest::ClientServiceStandin(), outside + "/own/WEXAClientService");
        MakeDirs(outside + "/mnt");
        ASSERT_EQ(chmod(outside.c_str(), 0755), 0);
        for (const char* folder : {"/own", "/own/WEXAClientService", "/mnt"})
            ASSERT_EQ(chown((outside + folder).c_str(), kUser, kUser), 0);

        std::unique_ptr<UsersFuseMount> fuse;
        StartedServices started;
        std::map<Kind, pid_t> pids;
        for (Kind kind : row.services) {
            pid_t pid = -1;
            switch (kind) {
                case kRoots:
                    pid = StartServiceAs(kSDK + "/bin2/WEXAClientService", 0, false);
                    break;
                case kOthers:
                    pid = StartServiceAs(kSDK + "/bin3/WEXAClientService", kOtherUser, false);
                    break;
                case kNonDumpable:
                    pid = StartServiceAs(kSDK + "/bin4/WEXAClientService", kUser, true);
                    break;
                case kDeleted: {
                    const std::string program = kSDK + "/bin5/WEXAClientService";
                    pid = StartServiceAs(program, kUser, false);
                    // The update lays a new program file in its place.
                    EXPECT_EQ(unlink(program.c_str()), 0);
                    qvtest::CopyFile(wexatest::ClientServiceStandin(), program);
                    EXPECT_EQ(lchown(program.c_str(), kUser, kUser), 0);
                    break;
                }
                case kFuse:
                    fuse = std::make_unique<UsersFuseMount>(outside + "/own", outside + "/mnt", kUser);
                    ASSERT_TRUE(fuse->Mounted()) << fuse->Why();
                    pid = StartServiceAs(outside + "/mnt/WEXAClientService", kUser, false);
                    break;
            }
            ASSERT_GT(started.Add(pid), 0) << kNames[kind];
            pids[kind] = pid;
        }
        // What the runner can read of each service, as the kernel answers it. Where it answers as
        // on the kernel the rows were measured on, the row holds; else its copies follow from what
        // the runner reads: a service placed by its map keeps its own copy, and one that nothing
        // places keeps every copy.
        Copies kept = row.kept;
        int unseen = row.unseen;
        const char* unreadable = row.unreadable;
        bool asMeasured = true;
        for (const auto& [kind, pid] : pids)
            asMeasured = asMeasured && SightOf(row.who, pid) == measured(row.who, kind);
        if (!asMeasured) {
            kept.clear();
            unseen = -1;
            for (const auto& [kind, pid] : pids) {
                const Sight sight = SightOf(row.who, pid);
                const bool placed = sight.map && (kind != kDeleted || sight.root);
                if (!placed && unseen < 0) {
                    unseen = kind;
                    unreadable = !sight.link ? "exe" : !sight.map ? "maps" : "root";
                }
                if (kCopyOf[kind] != nullptr)
                    kept.insert(kCopyOf[kind]);
            }
            if (unseen >= 0)
                kept = every;
            std::printf("note: %s reads these services otherwise than the kernel the rows were measured on\n",
                        row.runner);
        }

        const Copies before = Tree();
        const qvtest::ChildResult post = RunAs(row.who, {QV_TIDYHOOK_PROGRAM, "action=post"});
        ExpectCleanExit(post);
        Copies expected = before;
        for (const std::string& copy : every) {
            if (kept.count(copy) == 0)
                expected = Renamed(expected, copy, "");
        }
        EXPECT_EQ(Tree(), expected);
        // Every copy a service runs from stays, where the clean-up before lost some.
        for (Kind kind : row.services) {
            if (kCopyOf[kind] != nullptr) {
                EXPECT_EQ(kept.count(kCopyOf[kind]), 1u) << kNames[kind];
            }
        }
        if (unseen < 0) {
            EXPECT_EQ(post.err, "");
        } else {
            const std::string pid = std::to_string(pids[static_cast<Kind>(unseen)]);
            EXPECT_EQ(std::count(post.err.begin(), post.err.end(), '\n'), 1) << post.err;
            EXPECT_EQ(post.err.rfind("Tidyhook action=post refused: nothing is moved or deleted in " + kSDK +
                                         ": the files of running client services cannot be read: ",
                                     0),
                      0u)
                << post.err;
            EXPECT_NE(post.err.find("process " + pid + " (/proc/" + pid + "/" + unreadable +
                                    ": Permission denied)"),
                      std::string::npos)
                << post.err;
        }
        started.StopAll();
        fuse.reset();
        Clean();
    }
}

// ---- Arguments ----

TEST_F(TidyhookArguments, KeyInAnyCaseValueExactlyLaterArgumentsWin) {
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> expected;
    };
    const std::set<std::string> untouched = {"bin/", "bin/x", "bin1/", "bin1/y"};
    const std::set<std::string> moved = {"bin1/", "bin1/y", "bin2/", "bin2/x"};
    const std::set<std::string> cleaned = {"bin/", "bin/x"};
    const Case cases[] = {
        {{}, untouched},
        {{"action="}, untouched},
        {{"action"}, untouched},
        {{"action=POST"}, untouched},
        {{"action=Pre"}, untouched},
        {{"action=cleanup"}, untouched},
        {{"action==pre"}, untouched},
        {{"action = pre"}, untouched},
        {{"pre"}, untouched},
        {{"ACTION=post"}, cleaned},
        {{"Action=pre"}, moved},
        {{"action=pre", "action=post"}, cleaned},
        {{"action=post", "action=pre"}, moved},
        {{"other=1", "action=post", "more"}, cleaned},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& arg : c.args)
            label += "[" + arg + "]";
        qvtest::WriteFile(kSDK + "/bin/x", "x");
        qvtest::WriteFile(kSDK + "/bin1/y", "y");
        ExpectCleanExit(RunTidyhook(c.args));
        EXPECT_EQ(Tree(), c.expected) << label;
        ASSERT_EQ(Path(kSDK).Delete(true), static_cast<int>(c.expected.size()) + 1) << label;
    }
}

// ---- Logging ----

// Runs the clean-up with the given marker files in "/tmp" and answers what it printed.
std::string PostWithMarkers(const std::vector<std::string>& markers) {
    for (const std::string& marker : markers)
        qvtest::WriteFile("/tmp/" + marker, "");
    MakeSampleSDKFolder();
    const qvtest::ChildResult result = RunTidyhook({"action=post"});
    ExpectCleanExit(result);
    EXPECT_EQ(Tree(), kAfterPost);
    return result.out;
}

TEST_F(TidyhookLogging, DevAndVerboseMarkersPrintTheCleanUpLines) {
    const std::string out = PostWithMarkers({"wexadev", "wexaverbose"});
    std::vector<std::string> texts;
    const std::regex line(
        "DEBUG \\| \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d{4} \\| exe: Tidyhook \\| "
        "pid:(\\d+) \\| tid:(\\d+) \\| ([^\r\n]*)\r\n");
    std::string pid;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        EXPECT_EQ((*it)[1], (*it)[2]) << "a single thread: thread id equals process id";
        if (pid.empty())
            pid = (*it)[1];
        EXPECT_EQ((*it)[1], pid);
        texts.push_back((*it)[3]);
    }
    ASSERT_EQ(texts.size(), 10u) << out;
    EXPECT_EQ(texts.front(), "Begin cleanup for: " + kSDK);
    EXPECT_EQ(texts.back(), "End cleanup");
    const std::multiset<std::string> middle(texts.begin() + 1, texts.end() - 1);
    EXPECT_EQ(
        middle,
        (std::multiset<std::string>{
            "Skip (bin): " + kSDK + "/bin", "Skip (no bin prefix): " + kSDK + "/logs",
            "Skip (no bin prefix): " + kSDK + "/cabinet", "Skip (no bin prefix): " + kSDK + "/Bin3",
            "Deleted: 4 files at: " + kSDK + "/bin1", "Deleted: 2 files at: " + kSDK + "/bin2",
            "Deleted: 2 files at: " + kSDK + "/bin_4242", "Deleted: 1 files at: " + kSDK + "/binary.txt"}));
}

// Every entry below "/tmp" except the sandbox's own: the folders it keeps visible there (a
// checkout under "/tmp" with its build tree) and the folders leading to them are left out.
std::set<std::string> TmpEntries() {
    std::set<std::string> skipped;
    for (const std::string& kept : qvtest::KeptFolders()) {
        if (kept.rfind("/tmp/", 0) == 0)
            skipped.insert(kept.substr(5, kept.find('/', 5) - 5));
    }
    std::set<std::string> entries;
    DIR* list = opendir("/tmp");
    if (list == nullptr)
        return entries;
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || skipped.count(name) != 0)
            continue;
        entries.insert(name);
        struct stat st;
        if (lstat(("/tmp/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& inner : Tree("/tmp/" + name))
                entries.insert(name + "/" + inner);
        }
    }
    closedir(list);
    return entries;
}

TEST_F(TidyhookLogging, TheSandboxsOwnFoldersInTmpAreNotTidyhooksFiles) {
    // A checkout under "/tmp" is kept visible by the sandbox: it is not counted as written.
    const std::set<std::string> entries = TmpEntries();
    for (const std::string& kept : qvtest::KeptFolders()) {
        if (kept.rfind("/tmp/", 0) == 0) {
            const std::string top = kept.substr(5, kept.find('/', 5) - 5);
            EXPECT_EQ(entries.count(top), 0u) << kept;
        }
    }
    qvtest::WriteFile("/tmp/tidyhook-probe/file", "");
    const std::set<std::string> after = TmpEntries();
    EXPECT_EQ(after.count("tidyhook-probe"), 1u);
    EXPECT_EQ(after.count("tidyhook-probe/file"), 1u);
    unlink("/tmp/tidyhook-probe/file");
    rmdir("/tmp/tidyhook-probe");
}

TEST_F(TidyhookLogging, WithoutBothMarkersNothingIsPrinted) {
    for (const char* name : {"wexadev", "wexadebug", "wexaverbose", "wexapid"})
        unlink((std::string("/tmp/") + name).c_str());
    const std::set<std::string> before = TmpEntries();
    const std::vector<std::vector<std::string>> markerSets = {
        {}, {"wexaverbose"}, {"wexadev"}, {"wexadebug", "wexaverbose"}, {"wexadebug", "wexapid"}};
    for (const auto& markers : markerSets) {
        for (const char* name : {"wexadev", "wexadebug", "wexaverbose", "wexapid"})
            unlink((std::string("/tmp/") + name).c_str());
        EXPECT_EQ(PostWithMarkers(markers), "") << markers.size();
        Path(kSDK).Delete(true);
    }
    // Tidyhook writes no file of its own: what is new in "/tmp" are only the markers.
    std::set<std::string> added;
    for (const std::string& entry : TmpEntries())
        if (before.count(entry) == 0)
            added.insert(entry);
    EXPECT_EQ(added, (std::set<std::string>{"wexadebug", "wexapid"}));
}

// ---- Client services elsewhere on the machine ----

// Client services that run outside a test's sandbox (root's and uid 1000's from bin2 of the SDK
// folder, each in a mount namespace of its own as an installed SDK runs them, and those the suite's
// own tests start: root's from bin3, a non-dumpable one of uid 1000 from bin4) change no result:
// this program, run anew in a sandbox of its own beside them, passes whole. Tidyhook run here, in
// their sandbox, sees them and keeps every copy, since uid 4711 cannot tell where they run from.
TEST_F(TidyhookIsolation, LookAlikeServicesOutsideTheSandboxChangeNoResult) {
    wexatest::LookAlikeServices services(kSDK);
    ASSERT_EQ(services.Pids().size(), 4u);
    std::vector<long long> seen = StdProcessUtil::GetPidOfExecutable(Path("WEXAClientService"), true, true);
    for (pid_t pid : services.Pids())
        EXPECT_NE(std::find(seen.begin(), seen.end(), pid), seen.end()) << pid;
    qvtest::WriteFile(kSDK + "/bin7/lib.so", "stale");
    chmod("/opt/Quorvex", 0755);
    chmod(kSDK.c_str(), 0777);
    const qvtest::ChildResult here = RunAs({4711, true}, {QV_TIDYHOOK_PROGRAM, "action=post"});
    ExpectCleanExit(here);
    EXPECT_TRUE(qvtest::PathExists(kSDK + "/bin7/lib.so"));
    EXPECT_NE(here.err.find("the files of running client services cannot be read"), std::string::npos)
        << here.err;

    const qvtest::ChildResult run = wexatest::RunSelfInNewSandbox("TidyhookIsolation.*");
    EXPECT_TRUE(run.exited) << "signal " << run.termSignal << (run.timedOut ? " (timed out)" : "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
}

// ---- The program file ----

TEST_F(TidyhookProgram, CarriesItsVersionTextReadBackByTheSDKsOwnReader) {
    std::vector<unsigned char> bytes;
    ASSERT_GT(WexaUtil::LoadResourceFromBinary(bytes, QV_TIDYHOOK_PROGRAM, "_ZL7version", false), 0u);
    ASSERT_EQ(bytes.back(), 0);
    const std::string text(reinterpret_cast<const char*>(bytes.data()));
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(\$Id: Tidyhook, v5\.1\.2\.0 [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d Quorvex Co Ltd \$)")))
        << text;
    EXPECT_EQ(Path(QV_TIDYHOOK_PROGRAM).GetVersion(), WexaUtil::GetVersionFromParts(5, 1, 2, 0));
    EXPECT_TRUE(StdProcessUtil::VerifyCertificate(QV_TIDYHOOK_PROGRAM));
}

}  // namespace
