// The launcher's log set-up, run as the launcher runs it: the program copied into a folder with its
// own "SetupRes/qv.logconfig", started in the sandbox as root with and without a login name and as
// an ordinary user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "log_test_guard.h"
#include "os_utils.h"
#include "sandbox.h"
#include "sanitizer_scale.h"
#include "test_files.h"
#include "xplat_hxp_log_helper.h"

namespace {

const uid_t kAnnUid = 1500;
const std::string kAnnHome = "/tmp/homes/ann";
const std::string kAnnLogFolder = kAnnHome + "/.quorvex/TOVR";
const std::string kRootLogFolder = "/opt/Quorvex/TOVR";

const char* const kConfig =
    "log4cplus.rootLogger=INFO, FILE\n"
    "log4cplus.appender.FILE=log4cplus::RollingFileAppender\n"
    "log4cplus.appender.FILE.File=${LogPath}\n"
    "log4cplus.appender.FILE.UseLockFile=true\n"
    "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
    "log4cplus.appender.FILE.layout.ConversionPattern=%p [%c] ${AppName}: %m%n\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Line(const std::string& level, const std::string& message) {
    return level + " [Bootrun] Boot Run: " + message;
}

// What the set-up and the probe's fixed lines write with the configuration above.
std::vector<std::string> ExpectedLines(const std::string& runningMode, bool masked) {
    return {
        Line("INFO", "======================== Start Bootrun ========================"),
        Line("INFO", "Version : 3.8.0.22"),
        Line("INFO", "OS-Name : Linux"),
        Line("INFO", "OS-Version : " + Quorvex::HXPUtils::OSUtils::GetOSVersion("")),
        Line("INFO", "OS-Locale : " + Quorvex::HXPUtils::OSUtils::GetLocale("")),
        Line("INFO", "Running-Mode : " + runningMode),
        Line("INFO", "Build-Mode : Release"),
        Line("INFO", std::string(66, '=')),
        Line("INFO", "[ main ]   Launcher line value 3051 "),
        Line("FATAL", "fatal line"),
        Line("ERROR", "error line"),
        Line("WARN", "warn line"),
        Line("INFO", "info line"),
        Line("WARN", "[ Probe ]  tag Bridge line value 7 1 "),
        Line("INFO", "[ Probe ]   Untagged line "),
        Line("INFO",
             masked ? "{\"password\":*****,\"user\":\"ann\"}" : "{\"password\":\"secret\",\"user\":\"ann\"}"),
        Line("INFO", masked ? "--token:*****,next --token:*****" : "--token:abc,next --token:"),
    };
}

class LogSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox lasts as long as the test program: what an earlier test made is cleared.
        boost::filesystem::remove_all("/opt/Quorvex");
        boost::filesystem::remove_all(kAnnHome + "/.quorvex");
        appFolder = qvtest::MakeTempDir();
        ASSERT_EQ(chmod(appFolder.c_str(), 0755), 0);
        program = appFolder + "/Bootrun";
        qvtest::CopyFile(QV_LOG_SETUP_PROBE, program);
        qvtest::WriteFile(appFolder + "/SetupRes/qv.logconfig", kConfig);
        ASSERT_EQ(chmod((appFolder + "/SetupRes").c_str(), 0755), 0);
        qvtest::AddSandboxUser("ann", kAnnUid, kAnnUid, kAnnHome);
    }
    // The next case finds none of the log folders of this one.
    void TearDown() override {
        qvtest::RemoveTree("/opt/Quorvex");
        qvtest::RemoveTree(kAnnHome);
    }

    qvtest::ChildResult Run(qvtest::ChildOptions options, std::vector<std::string> extra = {}) {
        options.argv = {program, "setup"};
        options.argv.insert(options.argv.end(), extra.begin(), extra.end());
        options.timeout = std::chrono::seconds(20);
        // Anything made by a relative path lands in the sandbox, not in the build tree.
        options.workingDir = appFolder;
        qvtest::ChildResult result = qvtest::RunChild(options);
        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }

    // No login name, whatever session the tests were started from: an inherited login name would
    // send the log into that user's real home folder.
    static qvtest::ChildOptions AsRoot() {
        qvtest::ChildOptions options;
        options.loginUid = qvlogtest::kNoLoginUid;
        return options;
    }
    static qvtest::ChildOptions AsRootWithLogin() {
        qvtest::ChildOptions options;
        options.loginUid = kAnnUid;
        return options;
    }
    static qvtest::ChildOptions AsAnn() {
        qvtest::ChildOptions options = AsRoot();
        options.uid = kAnnUid;
        options.gid = kAnnUid;
        return options;
    }

    std::string appFolder;
    std::string program;
};

TEST_F(LogSetupTest, RootWithoutLoginNameLogsUnderOpt) {
    const qvtest::ChildResult result = Run(AsRoot(), {"--mask-json", "password", "--mask-cmd", "--token"});
    EXPECT_NE(result.out.find("result=1\nlogFilePath=" + kRootLogFolder + "/Bootrun.log\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(Lines(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log")), ExpectedLines("root", true));
    EXPECT_EQ(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log.lock"), "");
}

TEST_F(LogSetupTest, RootWithLoginNameLogsInTheUsersHome) {
    Run(AsRootWithLogin());
    EXPECT_EQ(Lines(qvtest::ReadFile(kAnnLogFolder + "/Bootrun.log")), ExpectedLines("root", false));
    EXPECT_FALSE(qvtest::PathExists("/opt/Quorvex"));
}

TEST_F(LogSetupTest, OrdinaryUserLogsInOwnHome) {
    Run(AsAnn(), {"--mask-json", "password"});
    std::vector<std::string> expected = ExpectedLines("user", true);
    expected.back() = Line("INFO", "--token:abc,next --token:");
    EXPECT_EQ(Lines(qvtest::ReadFile(kAnnLogFolder + "/Bootrun.log")), expected);
    struct stat info {};
    ASSERT_EQ(stat((kAnnLogFolder + "/Bootrun.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kAnnUid);
}

// What a first run makes is written only by its owner: folders 0755, files 0644 whatever the umask.
// Inside the login user's home everything made belongs to that user, also when root makes it.
TEST_F(LogSetupTest, ModesAndOwnersAfterFirstRuns) {
    struct Case {
        const char* name;
        qvtest::ChildOptions options;
        std::string top;  // the highest folder the run makes
        uid_t owner;
    };
    const Case cases[] = {
        {"root without login name", AsRoot(), "/opt/Quorvex", 0},
        {"root for a login user", AsRootWithLogin(), kAnnHome + "/.quorvex", kAnnUid},
        {"the user", AsAnn(), kAnnHome + "/.quorvex", kAnnUid},
    };
    for (const Case& c : cases) {
        for (mode_t mask : {mode_t(022), mode_t(077)}) {
            SCOPED_TRACE(std::string(c.name) + ", umask " + std::to_string(mask));
            qvtest::ChildOptions options = c.options;
            options.umask = mask;
            const mode_t homeMode = qvtest::ModeOf(kAnnHome);
            Run(options);
            const std::string folder = c.top + "/TOVR";
            const std::pair<std::string, mode_t> made[] = {
                {c.top, 0755},
                {folder, 0755},
                {folder + "/Bootrun.log", 0644},
                {folder + "/Bootrun.log.lock", 0644},
            };
            for (const auto& entry : made) {
                struct stat info {};
                ASSERT_EQ(lstat(entry.first.c_str(), &info), 0) << entry.first;
                EXPECT_EQ(info.st_mode & 07777, entry.second) << entry.first;
                EXPECT_EQ(info.st_uid, c.owner) << entry.first;
                EXPECT_EQ(info.st_gid, c.owner) << entry.first;
            }
            EXPECT_NE(qvtest::ReadFile(folder + "/Bootrun.log").find("Start Bootrun"), std::string::npos);
            EXPECT_EQ(qvtest::ModeOf(kAnnHome), homeMode);
            boost::filesystem::remove_all(c.top);
        }
    }
}

TEST_F(LogSetupTest, SecondRunKeepsContentAndModes) {
    qvtest::WriteFile(kRootLogFolder + "/Bootrun.log", "earlier\n", 0700);
    ASSERT_EQ(chmod(kRootLogFolder.c_str(), 0700), 0);
    ASSERT_EQ(chmod("/opt/Quorvex", 0711), 0);
    const mode_t optMode = qvtest::ModeOf("/opt");
    Run(AsRoot());
    const std::string text = qvtest::ReadFile(kRootLogFolder + "/Bootrun.log");
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
    EXPECT_NE(text.find("Start Bootrun"), std::string::npos) << text;
    EXPECT_EQ(qvtest::ModeOf(kRootLogFolder + "/Bootrun.log"), 0700u);
    EXPECT_EQ(qvtest::ModeOf(kRootLogFolder + "/Bootrun.log.lock"), 0644u);
    EXPECT_EQ(qvtest::ModeOf(kRootLogFolder), 0700u);
    EXPECT_EQ(qvtest::ModeOf("/opt/Quorvex"), 0711u);
    EXPECT_EQ(qvtest::ModeOf("/opt"), optMode);
}

// A log folder the user may write and search but not read is used as it is, by the user and by
// root for the user, and keeps its mode.
TEST_F(LogSetupTest, LogFolderWithoutReadPermissionIsUsed) {
    for (const qvtest::ChildOptions& options : {AsAnn(), AsRootWithLogin()}) {
        boost::filesystem::remove_all(kAnnHome + "/.quorvex");
        boost::filesystem::create_directories(kAnnLogFolder);
        ASSERT_EQ(chown((kAnnHome + "/.quorvex").c_str(), kAnnUid, kAnnUid), 0);
        ASSERT_EQ(chown(kAnnLogFolder.c_str(), kAnnUid, kAnnUid), 0);
        ASSERT_EQ(chmod(kAnnLogFolder.c_str(), 0300), 0);
        Run(options);
        EXPECT_EQ(qvtest::ModeOf(kAnnLogFolder), 0300u);
        EXPECT_NE(qvtest::ReadFile(kAnnLogFolder + "/Bootrun.log").find("Start Bootrun"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(stat((kAnnLogFolder + "/Bootrun.log").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kAnnUid);
    }
}

TEST_F(LogSetupTest, TraceMarkerSwitchesToTrace) {
    qvtest::ChildResult result = Run(AsRoot());
    EXPECT_NE(result.out.find("level=-1\n"), std::string::npos) << result.out;
    EXPECT_EQ(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log").find("trace line"), std::string::npos);

    for (bool asFolder : {false, true}) {
        boost::filesystem::remove_all("/opt/Quorvex");
        if (asFolder) {
            ASSERT_EQ(mkdir("/opt/Quorvex", 0755), 0);
            ASSERT_EQ(mkdir("/opt/Quorvex/plim.trace", 0755), 0);
        } else {
            qvtest::WriteFile("/opt/Quorvex/plim.trace", "");
        }
        result = Run(AsRoot());
        EXPECT_NE(result.out.find("level=32\n"), std::string::npos) << result.out;
        const std::vector<std::string> lines = Lines(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log"));
        const std::vector<std::string> traced = {Line("DEBUG", "debug line"), Line("TRACE", "trace line")};
        EXPECT_NE(std::search(lines.begin(), lines.end(), traced.begin(), traced.end()), lines.end());
        EXPECT_EQ(lines.back(), Line("INFO", "--token:abc,next --token:"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), Line("TRACE", "[ Probe ]   Bridge trace line ")),
                  lines.end());
    }
}

TEST_F(LogSetupTest, EnvironmentIsAsBeforeTheSetup) {
    qvtest::ChildOptions options = AsRoot();
    options.env["LogPath"] = std::string("before");
    options.env["AppName"] = std::nullopt;
    const qvtest::ChildResult result = Run(options);
    EXPECT_NE(result.out.find("LogPath=before\nAppName unset\n"), std::string::npos) << result.out;
    // The configuration saw the log file's own path and the app name while it was read.
    EXPECT_EQ(Lines(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log")).front(),
              Line("INFO", "======================== Start Bootrun ========================"));
}

// The release file's status cannot be read (a link that loops), so the OS-version lookup throws
// while the header is built: the item stays empty and the set-up goes on.
TEST_F(LogSetupTest, FailingHeaderSourceLeavesItsItemEmpty) {
    std::vector<std::string> expected = ExpectedLines("root", false);
    expected[3] = Line("INFO", "OS-Version : ");
    // A private /etc for this test process and its children, with what the program needs.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char* name : {"passwd", "group", "nsswitch.conf", "ld.so.cache"}) {
        const std::string path = std::string("/etc/") + name;
        if (qvtest::PathExists(path)) {
            kept.emplace_back(path, qvtest::ReadFile(path));
        }
    }
    ASSERT_EQ(mount("qvtest-etc", "/etc", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
    // The private /etc goes again when the test ends, so later tests see the sandbox's own.
    struct EtcMount {
        ~EtcMount() { umount2("/etc", MNT_DETACH); }
    } etcMount;
    for (const auto& file : kept) {
        qvtest::WriteFile(file.first, file.second);
    }
    ASSERT_EQ(symlink("/etc/redhat-release", "/etc/redhat-release"), 0);
    EXPECT_THROW(Quorvex::HXPUtils::OSUtils::GetOSVersion(""), std::exception);

    const qvtest::ChildResult result = Run(AsRoot());
    EXPECT_NE(result.out.find("result=1\n"), std::string::npos) << result.out;
    EXPECT_EQ(Lines(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log")), expected);
}

// Something planted where a log folder or file goes must never lead the set-up (running as root in
// the user's home folder) to create, change or write anything elsewhere.
TEST_F(LogSetupTest, PlantedLinksAreNotFollowed) {
    struct Case {
        const char* name;
        std::string plantedAt;  // link or second name put there before the run
        bool folder;            // the outside target is a folder
        bool hardLink;
    };
    const std::string quorvex = kAnnHome + "/.quorvex";
    const Case cases[] = {
        {"home folder link", quorvex, true, false},
        {"log folder link", kAnnLogFolder, true, false},
        {"log file link", kAnnLogFolder + "/Bootrun.log", false, false},
        {"lock file link", kAnnLogFolder + "/Bootrun.log.lock", false, false},
        {"log file hard link", kAnnLogFolder + "/Bootrun.log", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(quorvex);
        boost::filesystem::remove_all("/tmp/outside");
        ASSERT_EQ(mkdir("/tmp/outside", 0700), 0);
        const std::string target = c.folder ? "/tmp/outside/dir" : "/tmp/outside/target";
        if (c.folder) {
            ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        } else {
            qvtest::WriteFile(target, "keep\n", 0600);
        }
        boost::filesystem::create_directories(boost::filesystem::path(c.plantedAt).parent_path());
        if (c.hardLink) {
            ASSERT_EQ(link(target.c_str(), c.plantedAt.c_str()), 0);
        } else {
            ASSERT_EQ(symlink(target.c_str(), c.plantedAt.c_str()), 0);
        }

        Run(AsRootWithLogin());

        EXPECT_EQ(qvtest::ModeOf(target), c.folder ? 0700u : 0600u);
        if (c.folder) {
            EXPECT_TRUE(boost::filesystem::is_empty(target)) << "something made inside";
        } else {
            EXPECT_EQ(qvtest::ReadFile(target), "keep\n");
        }
        struct stat info {};
        ASSERT_EQ(lstat(c.plantedAt.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), !c.hardLink);
    }
}

// A file that is not the user's, moved into the user's log folder under the log's names, is never
// written by root's run for that user, whatever its mode and whatever groups root has: the run
// goes on without its log.
TEST_F(LogSetupTest, FilesOfOthersInTheUsersLogFolderAreUntouched) {
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"root's file open to root's group", 0, 0660},
        {"another user's file open to everyone", 1600, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(kAnnHome + "/.quorvex");
        boost::filesystem::create_directories(kAnnLogFolder);
        for (const std::string& folder : {kAnnHome + "/.quorvex", kAnnLogFolder}) {
            ASSERT_EQ(chown(folder.c_str(), kAnnUid, kAnnUid), 0);
        }
        const std::vector<std::string> planted = {kAnnLogFolder + "/Bootrun.log",
                                                  kAnnLogFolder + "/Bootrun.log.lock"};
        for (const std::string& file : planted) {
            qvtest::WriteFile(file, "not the user's\n", c.mode);
            ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        }
        Run(AsRootWithLogin());
        for (const std::string& file : planted) {
            EXPECT_EQ(qvtest::ReadFile(file), "not the user's\n") << file;
            struct stat info {};
            ASSERT_EQ(stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, c.owner);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        }
    }
}

// The log goes only to a home folder that exists and is given from "/". A login user whose home
// is missing or relative has root's run log in root's own place: nothing is made for the missing
// home, and nothing below the folder the run was started in.
TEST_F(LogSetupTest, MissingOrRelativeHomeOfTheLoginUser) {
    qvtest::OverlayFile("/etc/passwd", qvtest::ReadFile("/etc/passwd") +
                                           "gus:x:1503:1503::/tmp/nothere/gus:/bin/sh\n"
                                           "hal:x:1504:1504::homes/hal:/bin/sh\n");
    const struct {
        const char* name;
        uid_t login;
        std::string neverMade;
    } cases[] = {
        {"missing home", 1503, "/tmp/nothere"},
        {"relative home", 1504, appFolder + "/homes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all("/opt/Quorvex");
        qvtest::ChildOptions options;
        options.loginUid = c.login;
        const qvtest::ChildResult result = Run(options);
        EXPECT_NE(result.out.find("result=1\nlogFilePath=" + kRootLogFolder + "/Bootrun.log\n"),
                  std::string::npos)
            << result.out;
        EXPECT_FALSE(qvtest::PathExists(c.neverMade));
        EXPECT_NE(qvtest::ReadFile(kRootLogFolder + "/Bootrun.log").find("Start Bootrun"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(stat(kRootLogFolder.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
    }
}

// Root's run of the launcher's log set-up for the login user ann, in a process of its own: the
// set-up's steps as the launcher's takes them (log file "Bootrun.log" in "TOVR" of the default log
// location, then the configuration read and the banner written), with the bundle's configuration
// given directly, and one line more. The process is a fork of the test, so that hundreds of runs
// stay quick. 0 when the set-up answered true for ann's log file.
int SetUpAsRootForAnn(const std::string& config) {
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int fd = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
        const std::string uid = std::to_string(kAnnUid);
        if (fd < 0 || write(fd, uid.data(), uid.size()) != static_cast<ssize_t>(uid.size())) {
            _exit(3);
        }
        close(fd);
        HXPLogHelper helper;
        helper.CreateAndSetLogFilePathPermissions("Bootrun.log", HXPLogHelper::kDefaultLogBaseDirectory,
                                                  helper.settings.logFilePath);
        helper.settings.appName = "Boot Run";
        helper.settings.component.name = "Bootrun";
        helper.settings.component.detailedHeader = true;
        helper.settings.logConfigFilePath = config;
        const bool result = helper.LogSetup();
        Quorvex::Log::Logger::GenericLog("[ main ]   a line with the caller's arguments", Quorvex::Log::Info);
        _exit(result && helper.settings.logFilePath == kAnnLogFolder + "/Bootrun.log" ? 0 : 4);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The user who owns the log folder swaps the log file, its lock file, the log folder itself and the
// folder above it for links to root-only places, again and again, while root sets up the log for
// that user over a hundred times. Root's file never changes and nothing is made through a link.
TEST_F(LogSetupTest, RaceAgainstTheLogFolderOwnerIsNeverWon) {
    const std::string rootOnly = "/var/lib/Quorvex/root-only";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    const std::string secret = rootOnly + "/secret";
    qvtest::WriteFile(secret, "root's own\n", 0600);
    const std::string madeThroughLink = rootOnly + "/made-through-lock";
    boost::filesystem::create_directories(kAnnLogFolder);
    for (const std::string& folder : {kAnnHome + "/.quorvex", kAnnLogFolder}) {
        ASSERT_EQ(chown(folder.c_str(), kAnnUid, kAnnUid), 0);
    }

    // The user waits until the set-up opens its configuration, which it does after looking at the
    // log folder and before log4cplus opens the log, and at that moment renames prepared links into
    // the places of the log file and the lock file, or of the log folder itself; a moment later
    // plain files are back, for the next run's checks to pass.
    int swaps[2];
    ASSERT_EQ(pipe2(swaps, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t attacker = fork();
    ASSERT_GE(attacker, 0);
    if (attacker == 0) {
        close(swaps[0]);
        const int watch = inotify_init1(IN_CLOEXEC);
        if (setgid(kAnnUid) != 0 || setuid(kAnnUid) != 0 || watch < 0 ||
            inotify_add_watch(watch, (appFolder + "/SetupRes/qv.logconfig").c_str(), IN_OPEN) < 0) {
            _exit(1);
        }
        const std::string folder = kAnnLogFolder + "/";
        const std::string quorvex = kAnnHome + "/.quorvex/";
        const auto renameInto = [](const std::string& prepared, const std::string& place) {
            (void)!rename(prepared.c_str(), place.c_str());
        };
        const auto plainFile = [](const std::string& path) {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                close(fd);
            }
        };
        for (unsigned round = 0;; ++round) {
            plainFile(folder + "p1");
            plainFile(folder + "p2");
            renameInto(folder + "p1", folder + "Bootrun.log");
            renameInto(folder + "p2", folder + "Bootrun.log.lock");
            // Rounds 0 and 1 swap the files, round 2 the log folder, round 3 the folder above it.
            const bool swapFolder = round % 4 == 2;
            const bool swapAbove = round % 4 == 3;
            if (swapFolder) {
                (void)!symlink(rootOnly.c_str(), (quorvex + "l3").c_str());
            } else if (swapAbove) {
                (void)!symlink(rootOnly.c_str(), (kAnnHome + "/l4").c_str());
            } else {
                (void)!symlink(secret.c_str(), (folder + "l1").c_str());
                (void)!symlink(madeThroughLink.c_str(), (folder + "l2").c_str());
            }
            char events[4096];
            if (read(watch, events, sizeof events) <= 0) {
                _exit(2);
            }
            (void)!write(swaps[1], "s", 1);
            if (swapFolder) {
                renameInto(kAnnLogFolder, quorvex + "real");
                renameInto(quorvex + "l3", kAnnLogFolder);
                usleep(2000);
                renameInto(quorvex + "real", kAnnLogFolder);
            } else if (swapAbove) {
                renameInto(kAnnHome + "/.quorvex", kAnnHome + "/real");
                renameInto(kAnnHome + "/l4", kAnnHome + "/.quorvex");
                usleep(2000);
                renameInto(kAnnHome + "/real", kAnnHome + "/.quorvex");
            } else {
                renameInto(folder + "l1", folder + "Bootrun.log");
                renameInto(folder + "l2", folder + "Bootrun.log.lock");
                usleep(2000);
            }
        }
    }

    close(swaps[1]);
    // Every run is one attempt: the attacker swaps as soon as the set-up opens its configuration,
    // so each run is struck and a few dozen runs cover the three kinds of swap many times over.
    // The count keeps the test well inside its time limit on a loaded machine (several runs a
    // second there); the sanitizers make each run several times slower, so their builds make a
    // quarter, which still strikes each kind of swap several times.
    const int kRuns = qvtest::SanitizerScaled(120, 4);
    // The user reports each strike through the pipe. Opens that come while the user is still busy
    // with the last one are seen as one, so on a loaded machine more runs than kRuns may be needed
    // for the user to strike at half of kRuns; the runs go on until then, up to four times kRuns.
    ssize_t swapped = 0;
    const auto countStrikes = [&swapped, &swaps] {
        char buffer[4096];
        for (ssize_t count; (count = read(swaps[0], buffer, sizeof buffer)) > 0;) {
            swapped += count;
        }
    };
    for (int run = 0; run < kRuns || (swapped < kRuns / 2 && run < 4 * kRuns); ++run) {
        ASSERT_EQ(SetUpAsRootForAnn(appFolder + "/SetupRes/qv.logconfig"), 0) << "run " << run;
        countStrikes();
    }
    ASSERT_EQ(kill(attacker, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(attacker, &status, 0), attacker);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the attacker could not run";
    countStrikes();
    close(swaps[0]);
    EXPECT_GE(swapped, kRuns / 2);

    EXPECT_EQ(qvtest::ReadFile(secret), "root's own\n");
    EXPECT_EQ(qvtest::ModeOf(secret), 0600u);
    EXPECT_FALSE(qvtest::PathExists(madeThroughLink));
    std::vector<std::string> inRootOnly;
    for (const auto& entry : boost::filesystem::directory_iterator(rootOnly)) {
        inRootOnly.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inRootOnly, std::vector<std::string>{"secret"});
    struct stat info {};
    ASSERT_EQ(stat(rootOnly.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A login user whose home folder is empty has no log location: nothing is made, nothing is
// configured and the set-up answers false.
TEST_F(LogSetupTest, EmptyLogLocationSetsUpNothing) {
    qvtest::OverlayFile("/etc/passwd", qvtest::ReadFile("/etc/passwd") + "eve:x:1502:1502:::/bin/sh\n");
    qvtest::ChildOptions options;
    options.loginUid = 1502;
    const qvtest::ChildResult result = Run(options);
    EXPECT_NE(result.out.find("result=0\nlogFilePath=\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("level=-1\n"), std::string::npos) << result.out;
    EXPECT_FALSE(qvtest::PathExists("/opt/Quorvex"));
    EXPECT_FALSE(qvtest::PathExists(appFolder + "/TOVR"));
}

// The set-up program refuses to work on a log location outside the sandbox's own folders, so that
// started by hand (or from a test whose sandbox is missing) it cannot change the machine.
TEST_F(LogSetupTest, ProbeRefusesALocationOutsideTheSandbox) {
    // A folder that is not one of the sandbox's: a tmpfs of another name, private to this test.
    const std::string foreign = "/tmp/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(mount("qvtest-foreign", foreign.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
    const uid_t zedUid = 1700;
    qvtest::AddSandboxUser("zed", zedUid, zedUid, foreign + "/zed");
    EXPECT_FALSE(qvlogtest::OnSandboxMount(foreign + "/zed/.quorvex"));
    EXPECT_TRUE(qvlogtest::OnSandboxMount(kAnnHome + "/.quorvex"));
    EXPECT_TRUE(qvlogtest::OnSandboxMount("/opt/Quorvex"));
    EXPECT_FALSE(qvlogtest::OnSandboxMount(QV_BINARY_DIR));
    EXPECT_FALSE(qvlogtest::OnSandboxMount("/usr/share"));

    qvtest::ChildOptions options;
    options.loginUid = zedUid;
    options.argv = {program, "setup"};
    options.workingDir = appFolder;
    const qvtest::ChildResult result = qvtest::RunChild(options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_NE(result.err.find("not inside the test sandbox"), std::string::npos) << result.err;
    EXPECT_FALSE(qvtest::PathExists(foreign + "/zed/.quorvex"));
}

}  // namespace
