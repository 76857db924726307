// The real Tidyhook program, run in the sandbox on fixtures in "/opt/Quorvex/WexaDesktopSDK".
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../client_service.h"
#include "Path.h"
#include "StdProcessUtil.h"
#include "WexaUtil.h"
#include "sandbox.h"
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

void MakeDirs(const std::string& path) {
    qvtest::WriteFile(path + "/.keep", "");
    unlink((path + "/.keep").c_str());
}

// Each case starts without an SDK folder and without marker files.
const bool kCleanedAfterEachTest = qvtest::AfterEachTest([] {
    qvtest::RemoveTree(kSDK);
    for (const char* name : {"wexadev", "wexadebug", "wexaverbose", "wexapid"})
        unlink((std::string("/tmp/") + name).c_str());
});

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

// ---- action=pre ----

TEST(TidyhookPre, WithoutABinFolderNothingChanges) {
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_FALSE(qvtest::PathExists(kSDK));
    MakeDirs(kSDK + "/bin1");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), std::set<std::string>{"bin1/"});
}

TEST(TidyhookPre, MovesBinToTheFirstFreeNumberAndASecondRunDoesNothing) {
    qvtest::WriteFile(kSDK + "/bin/lib.so", "library", 0755);
    qvtest::WriteFile(kSDK + "/bin/sub/data", "data");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin1/", "bin1/lib.so", "bin1/sub/", "bin1/sub/data"}));
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin1/lib.so"), "library");
    EXPECT_EQ(qvtest::ModeOf(kSDK + "/bin1/lib.so"), 0755u);
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(), (std::set<std::string>{"bin1/", "bin1/lib.so", "bin1/sub/", "bin1/sub/data"}));
}

TEST(TidyhookPre, FillsTheFirstHoleAmongTheNumberedCopies) {
    qvtest::WriteFile(kSDK + "/bin/new", "new");
    qvtest::WriteFile(kSDK + "/bin1/one", "1");
    qvtest::WriteFile(kSDK + "/bin3/three", "3");
    ExpectCleanExit(RunTidyhook({"action=pre"}));
    EXPECT_EQ(Tree(),
              (std::set<std::string>{"bin1/", "bin1/one", "bin2/", "bin2/new", "bin3/", "bin3/three"}));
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

TEST(TidyhookPost, DeletesEveryTopLevelBinEntryButBin) {
    MakeSampleSDKFolder();
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_EQ(Tree(), kAfterPost);
    EXPECT_EQ(qvtest::ReadFile(kSDK + "/bin/lib.so"), "current");
}

TEST(TidyhookPost, KeepsTheCopyARunningClientServiceLivesIn) {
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

TEST(TidyhookPost, ServiceRunningFromTheMovedBinFolderKeepsItsCopy) {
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

TEST(TidyhookPost, PlantedLinksToOutsideFoldersAreNeverFollowed) {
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

TEST(TidyhookPost, CopiesItCannotDeleteStayAndTheExitCodeIsStillZero) {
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

TEST(TidyhookPost, NeedsNoEnvironment) {
    MakeSampleSDKFolder();
    qvtest::ChildOptions options;
    options.argv = {QV_TIDYHOOK_PROGRAM, "action=post"};
    for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TZ", "TMPDIR"})
        options.env[name] = std::nullopt;
    ExpectCleanExit(qvtest::RunChild(options));
    EXPECT_EQ(Tree(), kAfterPost);
}

TEST(TidyhookPost, WithoutAnSDKFolderItStillExitsWithZero) {
    ExpectCleanExit(RunTidyhook({"action=post"}));
    EXPECT_FALSE(qvtest::PathExists(kSDK));
}

// ---- Arguments ----

TEST(TidyhookArguments, KeyInAnyCaseValueExactlyLaterArgumentsWin) {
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

TEST(TidyhookLogging, DevAndVerboseMarkersPrintTheCleanUpLines) {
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

TEST(TidyhookLogging, TheSandboxsOwnFoldersInTmpAreNotTidyhooksFiles) {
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

TEST(TidyhookLogging, WithoutBothMarkersNothingIsPrinted) {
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

// ---- The program file ----

TEST(TidyhookProgram, CarriesItsVersionTextReadBackByTheSDKsOwnReader) {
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
