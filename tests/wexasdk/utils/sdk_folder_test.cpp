// The desktop SDK's folder layout and the clean-up of the SDK folder's "bin" copies.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../client_service.h"
#include "Logger.h"
#include "WexaSDKFolder.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

// Each test program sees only the processes it started (the sandbox gives it a PID namespace of
// its own); the folder carries the process id all the same, so that its messages name the run.
const std::string kSDK = "/opt/Quorvex/WexaDesktopSDK-" + std::to_string(getpid());

class CaptureTarget : public LogTarget {
public:
    CaptureTarget() : LogTarget("capture") {}
    void Log(const char* text) override {
        std::string line(text);
        const size_t at = line.rfind(" | ");
        texts.push_back(line.substr(at + 3, line.size() - at - 5));
    }
    std::vector<std::string> texts;
};

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    DIR* list = opendir(dir.c_str());
    if (list == nullptr)
        return names;
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(list);
    return names;
}

void MakeDirs(const std::string& path) {
    qvtest::WriteFile(path + "/.keep", "");
    unlink((path + "/.keep").c_str());
}

// Each case starts without the shared folders of the one before.
const bool kSharedFoldersRemovedAfterEachTest =
    qvtest::AfterEachTest([] { qvtest::RemoveTree("/opt/Quorvex"); });

TEST(SDKFolder, Layout) {
    const std::string sdk = "/opt/Quorvex/WexaDesktopSDK";
    EXPECT_EQ(WexaSDKFolder::GetWEXASDKBinFolderPath(nullptr).str(), sdk + "/bin");
    EXPECT_EQ(WexaSDKFolder::GetWEXASDKBinFolderPath("").str(), sdk + "/bin");
    EXPECT_EQ(WexaSDKFolder::GetWEXASDKBinFolderPath("libWexaSDKIdentityWrapper.so").str(),
              sdk + "/bin/libWexaSDKIdentityWrapper.so");
    EXPECT_EQ(WexaSDKFolder::GetGlintBinFolderPath(nullptr).str(), "/opt/Quorvex/WexaGlintClient/bin");
    EXPECT_EQ(WexaSDKFolder::GetGlintBinFolderPath("x").str(), "/opt/Quorvex/WexaGlintClient/bin/x");
}

// Runs `body` in a child process as a sandbox user whose home is `home`; answers the child's exit
// status (0 when every check in it held).
int AsUser(const std::string& home, bool homeWritable, int (*body)()) {
    chmod(Path(home).Parent().c_str(), 0755);  // a temporary folder is private to root at first
    qvtest::AddSandboxUser("wexauser", 4711, 4711, home);
    if (!homeWritable) {
        chown(home.c_str(), 0, 0);
        chmod(home.c_str(), 0555);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(4711) != 0 || setuid(4711) != 0)
            _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The user goes again, so that the next case's user (with its own home) is the one known.
    umount2("/etc/passwd", MNT_DETACH);
    umount2("/etc/group", MNT_DETACH);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A process running as root started by a logged-in user (sudo keeps the login uid): its data folder
// is in root's own home, never in the user's, and nothing is tried or made in the user's home.
TEST(SDKFolder, ARootProcessUsesItsOwnHomeWhateverItsLoginName) {
    const std::string base = qvtest::MakeTempDir();
    chmod(base.c_str(), 0755);
    const std::string userHome = base + "/user";
    const std::string rootHome = base + "/root";
    MakeDirs(rootHome);
    qvtest::AddSandboxUser("wexalogin", 4713, 4713, userHome);
    // Root's home is moved into the sandbox too, so that nothing reaches the machine's.
    std::string passwd = qvtest::ReadFile("/etc/passwd");
    const std::regex rootLine("^(root:[^:]*:0:[^:]*:[^:]*:)[^:]*(:)", std::regex::multiline);
    passwd =
        std::regex_replace(passwd, rootLine, "$1" + rootHome + "$2", std::regex_constants::format_first_only);
    qvtest::OverlayFile("/etc/passwd", passwd);
    setenv("QV_EXPECTED", (rootHome + "/.quorvex/UI/Quorvex/WEXASDK").c_str(), 1);
    setenv("QV_ROOT_HOME", rootHome.c_str(), 1);

    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("/proc/self/loginuid", O_WRONLY);
        if (fd < 0 || write(fd, "4713", 4) != 4)
            _exit(20);
        close(fd);
        const char* login = getlogin();
        if (login == nullptr || std::string(login) != "wexalogin")
            _exit(21);  // the login name must name the user for the case to mean anything
        const std::string home = Path::GetSpecialFolderPath(1, false).str();
        if (home != getenv("QV_ROOT_HOME"))
            _exit(22);
        const std::string data = WexaSDKFolder::GetWEXASDKFolderPath(nullptr).str();
        if (data != getenv("QV_EXPECTED")) {
            fprintf(stderr, "home %s, data folder %s\n", home.c_str(), data.c_str());
            _exit(23);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    umount2("/etc/passwd", MNT_DETACH);
    umount2("/etc/passwd", MNT_DETACH);
    umount2("/etc/group", MNT_DETACH);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Entries(userHome).empty());
}

TEST(SDKFolder, PerUserDataFolderWhenItCanBeWritten) {
    const std::string home = qvtest::MakeTempDir() + "/home";
    // Read by the child, which cannot capture it.
    setenv("QV_EXPECTED", (home + "/.quorvex/UI/Quorvex/WEXASDK").c_str(), 1);
    const int status = AsUser(home, true, [] {
        const Path folder = WexaSDKFolder::GetWEXASDKFolderPath(nullptr);
        if (folder.str() != std::string(getenv("QV_EXPECTED"))) {
            fprintf(stderr, "data folder: %s\n", folder.c_str());
            return 1;
        }
        if (WexaSDKFolder::GetWEXASDKFolderPath("logs").str() != folder.str() + "/logs")
            return 2;
        if (WexaSDKFolder::GetWEXASDK_SYSTEMFolderPath(nullptr).str() != folder.str())
            return 3;
        if (!WexaSDKFolder::IsSystemPath(Path(folder.str() + "/a/b")) ||
            WexaSDKFolder::IsSystemPath(Path("/opt")))
            return 4;
        // Nothing is created, and the file mode stays as the system makes it.
        if (folder.Exists() || Path::GetGlobalFileAttribute() != static_cast<unsigned long>(-1))
            return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(SDKFolder, SharedDataFolderIsCreatedStickyWhenTheUsersCannotBeWritten) {
    Path("/opt/Quorvex/WEXASDK").DeleteDirectoryRecursive();  // left by an earlier case
    const std::string home = qvtest::MakeTempDir() + "/home";
    MakeDirs("/opt/Quorvex");
    chown("/opt/Quorvex", 4711, 4711);
    const int status = AsUser(home, false, [] {
        if (WexaSDKFolder::GetWEXASDKFolderPath(nullptr).str() != "/opt/Quorvex/WEXASDK")
            return 1;
        if (Path::GetGlobalFileAttribute() != 0777)
            return 2;
        // The answer is cached: a second call does not test again.
        Path::SetGlobalFileAttribute(static_cast<unsigned long>(-1));
        if (WexaSDKFolder::GetWEXASDKFolderPath(nullptr).str() != "/opt/Quorvex/WEXASDK" ||
            Path::GetGlobalFileAttribute() != static_cast<unsigned long>(-1))
            return 3;
        // After the switch is set the test is made anew.
        WexaSDKFolder::UseCommonFolder(true);
        WexaSDKFolder::GetWEXASDKFolderPath(nullptr);
        if (Path::GetGlobalFileAttribute() != 0777)
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(lstat("/opt/Quorvex/WEXASDK", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST(SDKFolder, LinkInTheSharedFoldersPlaceIsNotFollowed) {
    Path("/opt/Quorvex/WEXASDK").DeleteDirectoryRecursive();  // left by an earlier case
    const std::string home = qvtest::MakeTempDir() + "/home";
    const std::string outside = qvtest::MakeTempDir();
    chmod(outside.c_str(), 0700);
    MakeDirs("/opt/Quorvex");
    chown("/opt/Quorvex", 4711, 4711);
    ASSERT_EQ(symlink(outside.c_str(), "/opt/Quorvex/WEXASDK"), 0);
    const int status = AsUser(home, false, [] {
        return WexaSDKFolder::GetWEXASDKFolderPath(nullptr).str() == "/opt/Quorvex/WEXASDK" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qvtest::ModeOf(outside), 0700u);
    EXPECT_TRUE(Entries(outside).empty());
}

// ---- Clean-up ----

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override {
        Path(kSDK).DeleteDirectoryRecursive();  // each case starts from the same folder
        // DEBUG level, so the clean-up's messages are written.
        qvtest::WriteFile("/tmp/wexadebug", "");
        SingletonManager::Instance(Singleton::kDestroy);  // the logger reads the marker anew
        capture_ = std::make_unique<CaptureTarget>();
        for (const char* dir : {"bin", "bin1/sub", "bin2", "bin_4242", "logs/bin1"})
            MakeDirs(kSDK + "/" + dir);
        qvtest::WriteFile(kSDK + "/bin/lib.so", "current");
        qvtest::WriteFile(kSDK + "/bin1/a", "a");
        qvtest::WriteFile(kSDK + "/bin1/b", "b");
        qvtest::WriteFile(kSDK + "/bin1/sub/c", "c");
        qvtest::WriteFile(kSDK + "/bin2/lib.so", "old");
        qvtest::WriteFile(kSDK + "/bin_4242/lib.so", "private");
        qvtest::WriteFile(kSDK + "/logs/bin1/x.log", "log");
        qvtest::WriteFile(kSDK + "/binary.txt", "text");
    }
    void TearDown() override {
        capture_.reset();
        Path(kSDK).DeleteDirectoryRecursive();
        unlink("/tmp/wexadebug");
        SingletonManager::Instance(Singleton::kDestroy);
    }

    std::unique_ptr<CaptureTarget> capture_;
};

TEST_F(Cleanup, RemovesEveryBinCopyButBinAndWritesItsMessages) {
    EXPECT_EQ(WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK)), 0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin/lib.so"), "current");
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/logs/bin1/x.log"), "log");

    const std::vector<std::string>& texts = capture_->texts;
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Begin cleanup for: " + kSDK);
    EXPECT_EQ(texts.back(), "End cleanup");
    const std::multiset<std::string> middle(texts.begin() + 1, texts.end() - 1);
    EXPECT_EQ(middle, (std::multiset<std::string>{
                          "Skip (bin): " + kSDK + "/bin",
                          "Skip (no bin prefix): " + kSDK + "/logs",
                          "Deleted: 5 files at: " + kSDK + "/bin1",
                          "Deleted: 2 files at: " + kSDK + "/bin2",
                          "Deleted: 2 files at: " + kSDK + "/bin_4242",
                          "Deleted: 1 files at: " + kSDK + "/binary.txt",
                      }));
}

TEST_F(Cleanup, NamesOnlyCountWithALowerCaseBinPrefix) {
    MakeDirs(kSDK + "/cabinet");
    MakeDirs(kSDK + "/Bin3");
    MakeDirs(kSDK + "/BIN");
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs", "cabinet", "Bin3", "BIN"}));
}

TEST_F(Cleanup, WithoutDebugLevelItWorksTheSameAndWritesNothing) {
    capture_.reset();
    unlink("/tmp/wexadebug");
    SingletonManager::Instance(Singleton::kDestroy);
    capture_ = std::make_unique<CaptureTarget>();
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs"}));
    EXPECT_TRUE(capture_->texts.empty());
}

TEST_F(Cleanup, CopiesWithARunningClientServiceAreKept) {
    MakeDirs(kSDK + "/bin1/sub/deeper");
    wexatest::RunningService inBin2(kSDK + "/bin2/WEXAClientService");
    wexatest::RunningService belowBin1(kSDK + "/bin1/sub/deeper/WEXAClientService");
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin1", "bin2", "logs"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin2/lib.so"), "old");
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin1/a"), "a");
    const std::vector<std::string>& texts = capture_->texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Skip (CS running-" + std::to_string(inBin2.Pid()) + "):  " + kSDK + "/bin2"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Skip (CS running-" + std::to_string(belowBin1.Pid()) + "):  " + kSDK + "/bin1"),
              texts.end());
}

TEST_F(Cleanup, ServiceStillProtectsItsFolderAfterTheFolderWasRenamed) {
    wexatest::RunningService service(kSDK + "/bin/WEXAClientService");
    // What "pre" does: bin moves aside while the service keeps running from it.
    ASSERT_EQ(rename((kSDK + "/bin").c_str(), (kSDK + "/bin3").c_str()), 0);
    MakeDirs(kSDK + "/bin");
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin3", "logs"}));
    EXPECT_TRUE(qvtest::PathExists(kSDK + "/bin3/WEXAClientService"));
}

TEST_F(Cleanup, ServiceReachedThroughALinkStillProtectsItsCopy) {
    ASSERT_EQ(symlink((kSDK + "/bin2").c_str(), "/tmp/via-link"), 0);
    wexatest::RunningService service("/tmp/via-link/WEXAClientService");
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_TRUE(qvtest::PathExists(kSDK + "/bin2/lib.so"));
}

TEST_F(Cleanup, AServiceWhoseProgramFileWasDeletedStillKeepsItsCopy) {
    wexatest::RunningService service(kSDK + "/bin2/WEXAClientService");
    ASSERT_EQ(unlink((kSDK + "/bin2/WEXAClientService").c_str()), 0);
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin2", "logs"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin2/lib.so"), "old");
    const std::vector<std::string>& texts = capture_->texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Skip (CS running-" + std::to_string(service.Pid()) + "):  " + kSDK + "/bin2"),
              texts.end());
}

// Outside files and folders survive: contents, modes and the tree itself.
struct OutsideTree {
    std::string root = qvtest::MakeTempDir("/var/lib/Quorvex");
    OutsideTree() {
        qvtest::WriteFile(root + "/secret", "secret", 0600);
        qvtest::WriteFile(root + "/tool", "#!/bin/sh\n", 0755);
        qvtest::WriteFile(root + "/nested/deep", "deep", 0640);
        chmod(root.c_str(), 0711);
    }
    void ExpectIntact() const {
        EXPECT_EQ(qvtest::ReadFile(root + "/secret"), "secret");
        EXPECT_EQ(qvtest::ModeOf(root + "/secret"), 0600u);
        EXPECT_EQ(qvtest::ModeOf(root + "/tool"), 0755u);
        EXPECT_EQ(qvtest::ReadFile(root + "/nested/deep"), "deep");
        EXPECT_EQ(qvtest::ModeOf(root + "/nested/deep"), 0640u);
        EXPECT_EQ(qvtest::ModeOf(root), 0711u);
    }
};

TEST_F(Cleanup, LinksToOutsideFoldersAreRemovedNeverFollowed) {
    OutsideTree outside;
    ASSERT_EQ(symlink(outside.root.c_str(), (kSDK + "/bin5").c_str()), 0);
    MakeDirs(kSDK + "/bin6/inner");
    ASSERT_EQ(symlink(outside.root.c_str(), (kSDK + "/bin6/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((outside.root + "/secret").c_str(), (kSDK + "/bin6/inner/to-file").c_str()), 0);
    ASSERT_EQ(mkfifo((kSDK + "/bin6/fifo").c_str(), 0600), 0);
    // A copy that its owner made unreadable and unwritable is still removed.
    MakeDirs(kSDK + "/bin7/locked");
    qvtest::WriteFile(kSDK + "/bin7/locked/f", "f");
    chmod((kSDK + "/bin7/locked").c_str(), 0);

    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs"}));
    outside.ExpectIntact();
}

TEST_F(Cleanup, FolderSwappedForALinkWhileItIsDeletedIsNeverEntered) {
    OutsideTree outside;
    // A user who owns a copy swaps one of its folders with a link to an outside folder, again and
    // again, while the clean-up runs.
    const std::string copy = kSDK + "/bin8";
    for (int i = 0; i < 200; ++i)
        qvtest::WriteFile(copy + "/swap/f" + std::to_string(i), "x");
    ASSERT_EQ(symlink(outside.root.c_str(), (copy + "/link").c_str()), 0);
    for (int i = 0; i < 300; ++i)
        qvtest::WriteFile(copy + "/filler" + std::to_string(i), "x");
    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        while (!stop)
            renameat2(AT_FDCWD, (copy + "/swap").c_str(), AT_FDCWD, (copy + "/link").c_str(),
                      RENAME_EXCHANGE);
    });
    for (int round = 0; round < 5 && qvtest::PathExists(copy); ++round)
        WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    stop = true;
    attacker.join();
    outside.ExpectIntact();
}

// Makes `levels` nested folders "d" below `top` (relative to open folders, whatever the depth).
void MakeNested(const std::string& top, int levels) {
    MakeDirs(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        close(openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
        close(fd);
    }
}

TEST_F(Cleanup, DeepTreesAreRemovedAndAbsurdlyDeepOnesEndCleanly) {
    MakeNested(kSDK + "/bin9", 400);
    MakeNested(kSDK + "/bin10", 6000);
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_FALSE(qvtest::PathExists(kSDK + "/bin9"));
    EXPECT_EQ(std::count(capture_->texts.begin(), capture_->texts.end(),
                         "Deleted: 402 files at: " + kSDK + "/bin9"),
              1);
    // Beyond the depth the clean-up goes to, the copy stays (the rest of the tree with it).
    EXPECT_TRUE(qvtest::PathExists(kSDK + "/bin10/d"));
    EXPECT_EQ(capture_->texts.back(), "End cleanup");
}

// While a service runs, a copy is deleted only once it was looked through entirely: one too deep
// to look through stays, in doubt.
TEST_F(Cleanup, WhileAServiceRunsACopyThatCannotBeLookedThroughStays) {
    wexatest::RunningService service(kSDK + "/bin2/WEXAClientService");
    MakeNested(kSDK + "/bin9", 40);
    MakeNested(kSDK + "/bin10", 6000);
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK));
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin2", "bin10", "logs"}));
    const std::vector<std::string>& texts = capture_->texts;
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Skip (not fully readable while CS run): " + kSDK + "/bin10"),
        texts.end());
}

// The root is reached through a link only when root could have made it: a link of root's in a
// folder of root's is followed (written with a doubled and a trailing "/" too); a user's link
// refuses the clean-up and the move alike, with the reason logged and told to the caller.
TEST_F(Cleanup, ARootBehindALinkIsCleanedOnlyWhenRootMadeTheLink) {
    const std::string link = "/var/lib/Quorvex/sdk-link-" + std::to_string(getpid());
    ASSERT_EQ(symlink(kSDK.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 1000, 1000), 0);
    std::string refusal;
    EXPECT_EQ(WexaSDKFolder::CleanupAllTempBinAtPath(Path(link), &refusal), 0);
    EXPECT_EQ(Entries(kSDK).size(), 6u);
    EXPECT_NE(refusal.find("the link " + link + " could have been made or changed by a user other than root"),
              std::string::npos)
        << refusal;
    EXPECT_NE(std::find(capture_->texts.begin(), capture_->texts.end(), "Refused: " + refusal),
              capture_->texts.end());
    refusal.clear();
    EXPECT_TRUE(WexaSDKFolder::MoveFolderAside(Path(link + "/bin"), &refusal).empty());
    EXPECT_TRUE(qvtest::PathExists(kSDK + "/bin/lib.so"));
    EXPECT_FALSE(refusal.empty());

    ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
    refusal.clear();
    const Path moved = WexaSDKFolder::MoveFolderAside(
        Path("/var/lib/Quorvex//sdk-link-" + std::to_string(getpid()) + "/bin/"), &refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin3/lib.so"), "current") << moved.str();
    MakeDirs(kSDK + "/bin");
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(link + "/"), &refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs"}));
    unlink(link.c_str());
}

// Runs `body` in a child process once `become` has given it the identity it runs with (exit 90 when
// it could not); answers the child's exit status (0 when every check in it held), or 100 plus the
// signal that ended it.
int InChild(const std::function<bool()>& become, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!become())
            _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs `body` in a child process as uid and gid 4711 without supplementary groups; answers the
// child's exit status (0 when every check in it held).
int AsUser4711(const std::function<int()>& body) {
    return InChild([] { return setgroups(0, nullptr) == 0 && setgid(4711) == 0 && setuid(4711) == 0; }, body);
}

// The folders on the way to the SDK folder are looked up with search permission alone: a user
// whose SDK folder lies below a folder of root's they may only search (0711) cleans it and moves
// its "bin" aside. Below a folder they may not search (0700), the clean-up and the move are
// refused, logged and told to the caller, also for a path below it that may not exist: it is not
// known to be missing. A path that does not exist below folders they may search is no refusal.
TEST_F(Cleanup, AFolderOnTheWayThatMayOnlyBeSearchedIsWalkedOneThatCannotBeSearchedRefuses) {
    ASSERT_EQ(
        nftw(
            kSDK.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return lchown(path, 4711, 4711); },
            16, FTW_PHYS),
        0);
    ASSERT_EQ(chmod("/opt/Quorvex", 0711), 0);
    EXPECT_EQ(AsUser4711([] {
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  if (!refusal.empty() || Entries(kSDK) != std::set<std::string>{"bin", "logs"})
                      return 1;
                  if (WexaSDKFolder::MoveFolderAside(Path(kSDK + "/bin"), &refusal).str() != kSDK + "/bin1" ||
                      !refusal.empty())
                      return 2;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK + "/missing/deeper"), &refusal);
                  WexaSDKFolder::MoveFolderAside(Path(kSDK + "/missing/bin"), &refusal);
                  return refusal.empty() ? 0 : 3;
              }),
              0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin1", "logs"}));

    MakeDirs(kSDK + "/bin2");
    ASSERT_EQ(chmod("/opt/Quorvex", 0700), 0);
    EXPECT_EQ(AsUser4711([this] {
                  const std::string expected = "nothing is moved or deleted in " + kSDK + ": " + kSDK +
                                               " cannot be looked up (Permission denied)";
                  const std::vector<std::string>& texts = capture_->texts;
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  if (refusal != expected) {
                      std::fprintf(stderr, "clean-up: %s\n", refusal.c_str());
                      return 1;
                  }
                  if (std::find(texts.begin(), texts.end(), "Refused: " + expected) == texts.end())
                      return 2;
                  refusal.clear();
                  if (!WexaSDKFolder::MoveFolderAside(Path(kSDK + "/bin1"), &refusal).empty() ||
                      refusal != expected)
                      return 3;
                  refusal.clear();
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK + "/missing"), &refusal);
                  return refusal.find("cannot be looked up (Permission denied)") != std::string::npos ? 0 : 4;
              }),
              0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin1", "bin2", "logs"}));
}

// A user's clean-up while root's client service runs: the user may read its command line but not
// its program link nor its memory map, so it may run from any copy. Every copy stays, each with
// its debug line, and the refusal, logged and told to the caller, names the process and what could
// not be read. Once the service has ended, the same clean-up deletes the copies.
TEST_F(Cleanup, WhileAServiceRunsWhoseFilesCannotBeReadEveryCopyStays) {
    MakeDirs(kSDK + "/bin3");
    ASSERT_EQ(
        nftw(
            kSDK.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return lchown(path, 4711, 4711); },
            16, FTW_PHYS),
        0);
    ASSERT_EQ(chmod("/opt/Quorvex", 0711), 0);
    wexatest::RunningService service(kSDK + "/bin3/WEXAClientService");
    const pid_t pid = service.Pid();
    EXPECT_EQ(AsUser4711([this, pid] {
                  const std::string expected =
                      "nothing is moved or deleted in " + kSDK +
                      ": the files of running client services cannot be read: process " +
                      std::to_string(pid) + " (/proc/" + std::to_string(pid) + "/exe: Permission denied)";
                  const std::vector<std::string>& texts = capture_->texts;
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  if (refusal != expected) {
                      std::fprintf(stderr, "clean-up: %s\n", refusal.c_str());
                      return 1;
                  }
                  if (std::find(texts.begin(), texts.end(), "Refused: " + expected) == texts.end())
                      return 2;
                  for (const char* copy : {"/bin1", "/bin2", "/bin3", "/bin_4242", "/binary.txt"}) {
                      if (std::find(texts.begin(), texts.end(), "Skip (CS not seen): " + kSDK + copy) ==
                          texts.end())
                          return 3;
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(Entries(kSDK),
              (std::set<std::string>{"bin", "bin1", "bin2", "bin3", "bin_4242", "binary.txt", "logs"}));

    service.Stop();
    EXPECT_EQ(AsUser4711([] {
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  return refusal.empty() ? 0 : 1;
              }),
              0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "logs"}));
}

// Runs `body` in a child process as root without the power to trace other processes
// (CAP_SYS_PTRACE) nor to read and search every folder (CAP_DAC_READ_SEARCH), as an installer that
// drops them, or a confined service, runs; answers the child's exit status.
int AsRootWithoutTracing(const std::function<int()>& body) {
    return InChild(
        [] {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (syscall(SYS_capget, &header, data) != 0)
                return false;
            for (const int capability : {CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH}) {
                const unsigned bit = 1u << (capability % 32);
                data[capability / 32].effective &= ~bit;
                data[capability / 32].permitted &= ~bit;
                data[capability / 32].inheritable &= ~bit;
            }
            return syscall(SYS_capset, &header, data) == 0;
        },
        body);
}

// Root without those powers gets EACCES on a service's program link but reads its memory map:
// the map places the service, and its copy alone stays; nothing is refused. When the map shows
// the program deleted, the folder it was started from is needed through the service's root, which
// such a runner cannot look up either: every copy stays, and the refusal names that root.
TEST_F(Cleanup, AServiceWhoseMapAloneCanBeReadIsPlacedByIt) {
    wexatest::RunningService service(kSDK + "/bin2/WEXAClientService");
    const std::string proc = "/proc/" + std::to_string(service.Pid());
    const std::string kept = "Skip (CS running-" + std::to_string(service.Pid()) + "):  " + kSDK + "/bin2";
    EXPECT_EQ(AsRootWithoutTracing([this, &proc, &kept] {
                  struct stat st;
                  if (stat((proc + "/exe").c_str(), &st) == 0 || errno != EACCES)
                      return 1;
                  const int maps = open((proc + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
                  char first[64];
                  if (maps < 0 || read(maps, first, sizeof first) <= 0)
                      return 2;
                  close(maps);
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  const std::vector<std::string>& texts = capture_->texts;
                  if (!refusal.empty()) {
                      std::fprintf(stderr, "clean-up: %s\n", refusal.c_str());
                      return 3;
                  }
                  return std::find(texts.begin(), texts.end(), kept) != texts.end() ? 0 : 4;
              }),
              0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin2", "logs"}));

    MakeDirs(kSDK + "/bin1");
    ASSERT_EQ(unlink((kSDK + "/bin2/WEXAClientService").c_str()), 0);
    EXPECT_EQ(AsRootWithoutTracing([this, &proc] {
                  const std::string expected =
                      "nothing is moved or deleted in " + kSDK +
                      ": the files of running client services cannot be read: process " + proc.substr(6) +
                      " (" + proc + "/root: Permission denied)";
                  std::string refusal;
                  WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
                  if (refusal != expected) {
                      std::fprintf(stderr, "clean-up: %s\n", refusal.c_str());
                      return 1;
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin1", "bin2", "logs"}));
    // Root that may trace it finds the folder.
    std::string refusal;
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK), &refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(Entries(kSDK), (std::set<std::string>{"bin", "bin2", "logs"}));
}

// Client services that run outside a test's sandbox (root's and uid 1000's from bin2, each in a
// mount namespace of its own as an installed SDK runs them, root's from bin3, a non-dumpable one of
// uid 1000 from bin4) change no result: this program, run anew in a sandbox of its own beside
// them, passes whole.
TEST_F(Cleanup, LookAlikeServicesOutsideTheSandboxChangeNoResult) {
    wexatest::LookAlikeServices services("/opt/Quorvex/WexaDesktopSDK");
    ASSERT_EQ(services.Pids().size(), 4u);
    const qvtest::ChildResult run = wexatest::RunSelfInNewSandbox("Cleanup.LookAlike*");
    EXPECT_TRUE(run.exited) << "signal " << run.termSignal << (run.timedOut ? " (timed out)" : "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
    Path("/opt/Quorvex/WexaDesktopSDK").DeleteDirectoryRecursive();
}

TEST_F(Cleanup, UnreadableRootDeletesNothing) {
    WexaSDKFolder::CleanupAllTempBinAtPath(Path(kSDK + "/missing"));
    EXPECT_EQ(capture_->texts,
              (std::vector<std::string>{"Begin cleanup for: " + kSDK + "/missing", "End cleanup"}));
    EXPECT_EQ(Entries(kSDK).size(), 6u);
}

}  // namespace
