/*
 * Exercises the INI-backed registry helpers, and the installed-version lookup built on them,
 * against real files in a fresh temporary folder for each test. Each RegistryTest gets its own dir
 * and file path, so writes never leak between tests. Support helpers create, read and inspect
 * files, and run code in a child process or as another user. The tests cover parsing and number
 * conversion, which writes are accepted or refused and that a refusal leaves the file
 * byte-for-byte unchanged, file metadata and unusual file kinds across saves, concurrent writers,
 * the per-user default file named when the library loads, and picking the greatest installed
 * version.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <string>
#include <thread>
#include <vector>

#include "IdStdUtil/InstalledVersions.h"
#include "IdStdUtil/StdRegistryUtil.h"
#include "IdStdUtil/StdStringUtil.h"
#include "in_child.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace Quorvex::StdUtil;
using W = std::vector<std::wstring>;

std::wstring Wd(const std::string& text) {
    return StdStringUtil::NarrowToWide(text);
}

// Member initializers run in declaration order, so dir exists before file and wfile are built from
// it. The file itself only appears after Write or a registry write.
class RegistryTest : public testing::Test {
protected:
    std::string dir = qvtest::MakeTempDir();
    std::string file = dir + "/reg.ini";
    std::wstring wfile = Wd(file);

    void Write(const std::string& text) { qvtest::WriteFile(file, text); }
};

// Each read falls back to its own default, and none of them may create the file as a side effect.
TEST_F(RegistryTest, ReadingAMissingFileGivesTheDefaultAndCreatesNothing) {
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L"fallback"), L"fallback");
    EXPECT_EQ(StdRegistryUtil::ReadQWORD(wfile, L"s/k", 7), 7);
    EXPECT_EQ(StdRegistryUtil::ReadMultiString(wfile, L"s/k", W{L"d"}, false), W{L"d"});
    EXPECT_TRUE(StdRegistryUtil::EnumValueNames(wfile).empty());
    EXPECT_FALSE(qvtest::PathExists(file));
}

// Names come back as section/key in file order. Blanks around a value are trimmed. Comment lines
// starting with ';' or '#' and the key-less [empty] section add no names. The top-level key is
// readable by its bare name but is not listed.
TEST_F(RegistryTest, ReadsValuesSectionsAndNamesInFileOrder) {
    Write("top=1\n[1.2.3]\nfirst = /opt/a \n[empty]\n[2.0]\nsecond=/opt/b\n; comment\n# comment\n");
    EXPECT_EQ(StdRegistryUtil::EnumValueNames(wfile), (W{L"1.2.3/first", L"2.0/second"}));
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"1.2.3/first", L"d"), L"/opt/a");
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"top", L"d"), L"1");
    // A path that names a section gives the section's own (empty) value, not the default.
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"2.0", L"d"), L"");
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"2.0/missing", L"d"), L"d");
}

TEST_F(RegistryTest, NumbersMustBeWholeDecimalValues) {
    Write(
        "[n]\nplain=42\nblanks=  -7  "
        "\nplus=+5\nletter=12a\nempty=\nhuge=99999999999999999999\nneg=-9223372036854775808\n");
    // Every row is read with -1 as the default. Surrounding blanks and a leading plus sign are
    // accepted. Trailing letters, empty text, a value past 64 bits and a missing key all give the
    // default, while the most negative 64-bit value still parses.
    const struct {
        const wchar_t* path;
        long long expected;
    } cases[] = {
        {L"n/plain", 42}, {L"n/blanks", -7}, {L"n/plus", 5},     {L"n/letter", -1},
        {L"n/empty", -1}, {L"n/huge", -1},   {L"n/missing", -1}, {L"n/neg", INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StdRegistryUtil::ReadQWORD(wfile, c.path, -1), c.expected)
            << StdStringUtil::WideToNarrow(c.path);
    }
    // ReadDWORD uses the same rule and answers its own default, 3, for the unparseable text.
    EXPECT_EQ(StdRegistryUtil::ReadDWORD(wfile, L"n/letter", 3), 3);
}

// Reading splits at each ';' and keeps empty pieces, so "a;;b;" gives four items, two of them
// empty. An empty value yields the default list, not one empty item. Writing joins with ';',
// keeping empty items and blanks unquoted.
TEST_F(RegistryTest, MultiStringsSplitAtEverySemicolon) {
    Write("[m]\nlist=a;;b;\nempty=\n");
    EXPECT_EQ(StdRegistryUtil::ReadMultiString(wfile, L"m/list", {}, true), (W{L"a", L"", L"b", L""}));
    EXPECT_EQ(StdRegistryUtil::ReadMultiString(wfile, L"m/empty", W{L"x", L"y"}, false), (W{L"x", L"y"}));
    ASSERT_TRUE(StdRegistryUtil::WriteMultiString(wfile, L"m/new", W{L"/p q", L"", L"r"}));
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"m/new", L""), L"/p q;;r");
    EXPECT_EQ(StdRegistryUtil::ReadMultiString(wfile, L"m/new", {}, false), (W{L"/p q", L"", L"r"}));
}

// Writing through missing folders creates them and the file. Later writes update keys in place and
// add new sections in the order they were created. As the expected text shows, top-level keys stay
// above the first section.
TEST_F(RegistryTest, WritingCreatesTheFoldersFileSectionAndKey) {
    const std::string nested = dir + "/a/b/reg.ini";
    ASSERT_TRUE(StdRegistryUtil::WriteString(Wd(nested), L"section/key", L"value"));
    EXPECT_EQ(qvtest::ReadFile(nested), "[section]\nkey=value\n");
    ASSERT_TRUE(StdRegistryUtil::WriteString(Wd(nested), L"section/key", L"changed"));
    ASSERT_TRUE(StdRegistryUtil::WriteQWORD(Wd(nested), L"other/n", -12));
    ASSERT_TRUE(StdRegistryUtil::WriteDWORD(Wd(nested), L"top", 3));
    EXPECT_EQ(qvtest::ReadFile(nested), "top=3\n[section]\nkey=changed\n[other]\nn=-12\n");
    // A value stored by WriteQWORD reads back through ReadDWORD; -12 fits either width.
    EXPECT_EQ(StdRegistryUtil::ReadDWORD(Wd(nested), L"other/n", 0), -12);
    // Only the file is left in the folder: no temporary files stay behind.
    EXPECT_EQ(qvtest::ReadFile(nested), qvtest::ReadFile(dir + "/a/b/reg.ini"));
    // Exactly one entry in the folder means reg.ini alone remains after the saves.
    int entries = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(dir + "/a/b")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// The save must carry over the 0640 permission bits set just before it.
TEST_F(RegistryTest, SavingKeepsTheFileMode) {
    Write("[s]\nk=v\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(StdRegistryUtil::WriteString(wfile, L"s/k", L"w"));
    EXPECT_EQ(qvtest::ModeOf(file), 0640u);
}

// DeleteKey treats its argument as one top-level name. A section name removes the section with its
// keys, and a bare key removes that key. A slashed path matches nothing, yet the call still
// returns true.
TEST_F(RegistryTest, DeleteKeyRemovesTheFirstTopLevelEntryOfThatExactName) {
    Write("top=1\n[a]\nk=1\n[b]\nk=2\n");
    ASSERT_TRUE(StdRegistryUtil::DeleteKey(wfile, L"a"));
    EXPECT_EQ(qvtest::ReadFile(file), "top=1\n[b]\nk=2\n");
    ASSERT_TRUE(StdRegistryUtil::DeleteKey(wfile, L"b/k"));  // not split at "/": nothing to remove
    EXPECT_EQ(qvtest::ReadFile(file), "top=1\n[b]\nk=2\n");
    ASSERT_TRUE(StdRegistryUtil::DeleteKey(wfile, L"top"));
    EXPECT_EQ(qvtest::ReadFile(file), "[b]\nk=2\n");
}

// Each text breaks one parser rule: an unclosed header, a line without '=', an empty key, a
// repeated section, a repeated key. Reads, enumeration and writes all let ini_parser_error escape
// instead of answering a default, and the failed write must leave the file as it was.
TEST_F(RegistryTest, SyntaxErrorsReachTheCallerAndLeaveTheFileAlone) {
    const char* broken[] = {"[a\nk=1\n", "[a]\nnovalue\n", "[a]\n=1\n", "[a]\nk=1\n[a]\n", "[a]\nk=1\nk=2\n"};
    for (const char* text : broken) {
        Write(text);
        EXPECT_THROW(StdRegistryUtil::ReadString(wfile, L"a/k", L""), boost::property_tree::ini_parser_error)
            << text;
        EXPECT_THROW(StdRegistryUtil::EnumValueNames(wfile), boost::property_tree::ini_parser_error) << text;
        EXPECT_THROW(StdRegistryUtil::WriteString(wfile, L"a/x", L"1"),
                     boost::property_tree::ini_parser_error)
            << text;
        EXPECT_EQ(qvtest::ReadFile(file), text);
    }
}

// Unlike syntax errors, these refusals come back as false, not as an exception.
TEST_F(RegistryTest, AChangeTheWriterRefusesLeavesTheOldFileIntact) {
    Write("[s]\nk=v\ntop=1\n");
    // Three levels deep cannot be written as INI: the old content must survive the refusal.
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"s/deeper/key", L"x"));
    EXPECT_EQ(qvtest::ReadFile(file), "[s]\nk=v\ntop=1\n");
    // Nor can a section that is also a key's value.
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"s", L"x"));
    EXPECT_EQ(qvtest::ReadFile(file), "[s]\nk=v\ntop=1\n");
}

// Every case starts from the same two-line file. An accepted write must read back exactly, and s/k
// must still hold v unless it was the key written. A refused write must leave the bytes as before.
// Refusals cover line breaks and NUL that would start new lines, blanks at a value's ends that a
// read would trim, key characters INI treats as brackets, separators or comments, blanks around
// names, empty section or key parts, and three levels.
TEST_F(RegistryTest, WritesAreReadBackExactlyOrRefusedWithTheFileUnchanged) {
    const std::string before = "[s]\nk=v\n";
    const struct {
        std::wstring path;
        std::wstring value;
        bool accepted;
    } cases[] = {
        {L"s/k", L"plain", true},
        {L"s/k", L"", true},
        {L"s/k", L"a=b;c#d[e]f", true},  // a value may hold what a key may not
        {L"s/k", L"inner  blanks", true},
        {L"s/k", L"\u00e9t\u00e9 \u6771", true},
        {L"sec.with.dots/k", L"v", true},
        {L"top", L"v", true},
        {L"s/k", L"x\n[9.9]\npath=/tmp/evil", false},
        {L"s/k", L"a\nb", false},
        {L"s/k", L"a\rb", false},
        {L"s/k", std::wstring(L"a\0b", 3), false},
        {L"s/k", L" lead", false},
        {L"s/k", L"trail ", false},
        {L"s/k", L"tab\t", false},
        {L"s/k[", L"v", false},
        {L"s/k]", L"v", false},
        {L"s/k=", L"v", false},
        {L"s/#k", L"v", false},
        {L"s/;k", L"v", false},
        {L"s/k;x", L"v", false},
        {L"s/ k", L"v", false},
        {L"s/k ", L"v", false},
        {L"s/k\nx", L"v", false},
        {L"S/", L"v", false},
        {L"/k", L"v", false},
        {L"", L"v", false},
        {L"[s/k", L"v", false},
        {L"s]/k", L"v", false},
        {L"a/b/c", L"v", false},
        {L" s/k", L"v", false},
    };
    // Rewriting the file on each pass keeps the cases independent, and label names the case in
    // failure output.
    for (const auto& c : cases) {
        Write(before);
        const std::string label =
            StdStringUtil::WideToNarrow(c.path) + " = " + StdStringUtil::WideToNarrow(c.value);
        EXPECT_EQ(StdRegistryUtil::WriteString(wfile, c.path, c.value), c.accepted) << label;
        if (c.accepted) {
            EXPECT_EQ(StdRegistryUtil::ReadString(wfile, c.path, L"<missing>"), c.value) << label;
            // The rest of the file is still there and the file still reads.
            EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L"<missing>"),
                      c.path == L"s/k" ? c.value : L"v")
                << label;
        } else {
            EXPECT_EQ(qvtest::ReadFile(file), before) << label;
        }
    }
    // Numbers go through the same checks.
    Write(before);
    // The number and list writers refuse a key holding '=', an empty key part and an item with a
    // line break, and the file stays unchanged through all three.
    EXPECT_FALSE(StdRegistryUtil::WriteQWORD(wfile, L"s/k=", 5));
    EXPECT_FALSE(StdRegistryUtil::WriteDWORD(wfile, L"S/", 5));
    EXPECT_FALSE(StdRegistryUtil::WriteMultiString(wfile, L"s/k", {L"a", L"b\nc"}));
    EXPECT_EQ(qvtest::ReadFile(file), before);
    EXPECT_TRUE(StdRegistryUtil::WriteQWORD(wfile, L"s/n", -42));
    EXPECT_EQ(StdRegistryUtil::ReadQWORD(wfile, L"s/n", 0), -42);
}

// Written raw, this value would add a section that the version lookup could report as the latest
// install. Refusing it keeps 1.0 as the only entry.
TEST_F(RegistryTest, AnInjectedSectionCannotNameAnotherInstall) {
    Write("[1.0]\npath=/opt/one\n");
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"1.0/path", L"x\n[9.9]\npath=/tmp/evil"));
    std::string version;
    std::string path;
    ASSERT_TRUE(GetLatestInstalledVersion(version, path, file));
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(path, "/opt/one");
}

// chown needs root. After a root-run save, the uid, gid and 0600 mode set beforehand must all
// survive the replacement, and the new value must read back.
TEST_F(RegistryTest, SavingKeepsTheFileOwnerAndGroup) {
    // Root rewrites a file that belongs to a user: the user keeps it.
    Write("[s]\nk=v\n");
    ASSERT_EQ(chown(file.c_str(), 4321, 8765), 0) << "the test needs root (it runs in the sandbox)";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(StdRegistryUtil::WriteString(wfile, L"s/k", L"w"));
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L""), L"w");
}

// The folder is 0755 and not owned by the test user, so that uid may not create files there and
// the replacing save cannot happen. The write runs in a child that changed uid, so the parent
// keeps its own identity; the child must answer false and leave the old content.
TEST_F(RegistryTest, AFileThatCannotBeReplacedAnswersFalseAndStaysIntact) {
    // The user owns the file but may not create files in its folder.
    qvtest::AddSandboxUser("reguser", 4714, 4714, "/tmp/homes/reguser");
    Write("[s]\nk=v\n");
    ASSERT_EQ(chown(file.c_str(), 4714, 4714), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string answer = idstdtest::InChild([&] {
        idstdtest::BecomeUser(4714);
        return std::string(StdRegistryUtil::WriteString(wfile, L"s/k", L"new") ? "saved" : "not saved");
    });
    EXPECT_EQ(answer, "not saved");
    EXPECT_EQ(qvtest::ReadFile(file), "[s]\nk=v\n");
}

TEST_F(RegistryTest, HostileFilesAreNeitherReadNorReplaced) {
    // A FIFO: no reader blocks on it and no writer replaces it.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L"d"), L"d");
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"s/k", L"v"));
    // lstat rather than stat, so the check sees the entry itself and not what it points to.
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(file.c_str());

    // A link to another file: the other file is read but never written through the link.
    const std::string target = dir + "/elsewhere.ini";
    qvtest::WriteFile(target, "[s]\nk=target\n");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L"d"), L"target");
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"s/k", L"v"));
    // DeleteKey is refused through the link just like WriteString, and the target keeps its bytes.
    EXPECT_FALSE(StdRegistryUtil::DeleteKey(wfile, L"s"));
    EXPECT_EQ(qvtest::ReadFile(target), "[s]\nk=target\n");
    unlink(file.c_str());

    // A huge file is not parsed, and not replaced by a file holding only the change.
    std::string huge = "[s]\nk=v\n";
    // Each added line starts with ';' and so is only a comment. The default answer for s/k
    // therefore comes from the size alone, and comparing sizes shows the refused write did not
    // shorten the file.
    huge.append(20 * 1024 * 1024, ';');
    Write(huge);
    EXPECT_EQ(StdRegistryUtil::ReadString(wfile, L"s/k", L"d"), L"d");
    EXPECT_FALSE(StdRegistryUtil::WriteString(wfile, L"s/k", L"v"));
    EXPECT_EQ(qvtest::ReadFile(file).size(), huge.size());

    // Binary garbage is a syntax error, not a crash.
    Write(std::string("\0\xff\x01\x02 binary\n", 12));
    EXPECT_THROW(StdRegistryUtil::ReadString(wfile, L"s/k", L"d"), boost::property_tree::ini_parser_error);
}

// Four threads each write 15 distinct keys in their own section of one file. Sixty names
// afterwards means no save dropped another thread's change, and t3/k14 checks the last value of
// one thread.
TEST_F(RegistryTest, ConcurrentWritersLoseNoChange) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 15; ++i) {
                StdRegistryUtil::WriteQWORD(wfile, L"t" + std::to_wstring(t) + L"/k" + std::to_wstring(i), i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(StdRegistryUtil::EnumValueNames(wfile).size(), 60u);
    EXPECT_EQ(StdRegistryUtil::ReadQWORD(wfile, L"t3/k14", -1), 14);
}

// Runs the probe program as a fresh user with HOME set, so the library names its default file at
// load time. The output lines are the file name, the write answer and the read-back, and the file
// must hold exactly the probe key.
TEST(RegistryDefaultFile, NamedAtLoadUnderTheHomeFolder) {
    qvtest::AddSandboxUser("defuser", 4715, 4715, "/tmp/homes/defuser");
    qvtest::ChildOptions options;
    options.argv = {QV_REGISTRY_PROBE};
    options.uid = 4715;
    options.env["HOME"] = std::string("/tmp/homes/defuser");
    const auto result = qvtest::RunChild(options);
    ASSERT_TRUE(result.exited) << result.err;
    const std::string file = "/tmp/homes/defuser/.config/Quorvex/QvxIdentityManager.ini";
    EXPECT_EQ(result.out, file + "\nwritten\nvalue\n");
    EXPECT_EQ(qvtest::ReadFile(file), "[probe]\nkey=value\n");
}

// With HOME unset and a uid missing from the user database, loading must still exit 0. The default
// name prints as an empty line, the write is refused and the read gives its default.
TEST(RegistryDefaultFile, LoadingSucceedsWithoutAHomeFolderAndWritesAreRefused) {
    qvtest::ChildOptions options;
    options.argv = {QV_REGISTRY_PROBE};
    options.uid = 54323;  // no user database entry
    options.env["HOME"] = std::nullopt;
    const auto result = qvtest::RunChild(options);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\nnot written\ndefault\n");
}

// Reuses the registry fixture's temporary file as the install list.
class InstalledVersionsTest : public RegistryTest {};

// Each row gives a list and the version and path that must win. 1.10.0 beats 1.9.0, so versions
// are not compared as whole text. 2.0.0 beats 2.0, 1.2 beats 1.02, and a non-numeric section beats
// 2.0. With two keys, the later key's value is the path. Blanks inside a header are dropped from
// the reported version, and top-level keys are not versions.
TEST_F(InstalledVersionsTest, TheGreatestVersionWins) {
    const struct {
        const char* list;
        const char* version;
        const char* path;
    } cases[] = {
        {"[1.9.0]\np=/a\n[1.10.0]\np=/b\n", "1.10.0", "/b"},
        {"[2.0.0]\np=/a\n[2.0]\np=/b\n", "2.0.0", "/a"},
        {"[1.2]\np=/a\n[1.02]\np=/b\n", "1.2", "/a"},
        {"[beta]\np=/beta\n[2.0]\np=/b\n", "beta", "/beta"},
        {"[1.0]\nfirst=/one\nsecond=/two\n", "1.0", "/two"},
        {"[ 1 . 2 ]\np=/spaced\n[1.1]\np=/x\n", "1.2", "/spaced"},
        {"top=/ignored\n[3]\np=/three\n", "3", "/three"},
    };
    for (const auto& c : cases) {
        Write(c.list);
        // Presetting both outputs to "old" shows that a successful call overwrites them.
        std::string version = "old";
        std::string path = "old";
        EXPECT_TRUE(GetLatestInstalledVersion(version, path, file)) << c.list;
        EXPECT_EQ(version, c.version) << c.list;
        EXPECT_EQ(path, c.path) << c.list;
    }
}

// Four sections give three entries. 1.02 and 1.2 stay apart, in that order. 1.A and 1.a merge into
// one entry whose key, split into parts, keeps the first spelling and whose path comes from the
// later section.
TEST_F(InstalledVersionsTest, EqualVersionsAreOneEntryAndNumbersDecide) {
    Write("[1.02]\np=/a\n[1.2]\np=/b\n[1.A]\np=/c\n[1.a]\np=/d\n");
    InstalledVersionMap versions;
    ASSERT_TRUE(ReadInstalledVersions(versions, file));
    ASSERT_EQ(versions.size(), 3u);
    auto it = versions.begin();
    EXPECT_EQ(it->second, "/a");
    EXPECT_EQ((++it)->second, "/b");
    EXPECT_EQ((++it)->first, (std::vector<std::string>{"1", "A"}));
    EXPECT_EQ(it->second, "/d");
}

// A missing file, an empty file name and a list with no keyed section all answer false and leave
// the preset outputs untouched. A malformed list throws instead.
TEST_F(InstalledVersionsTest, MissingOrEmptyListsLeaveTheOutputsAlone) {
    std::string version = "v";
    std::string path = "p";
    EXPECT_FALSE(GetLatestInstalledVersion(version, path, file));
    EXPECT_FALSE(GetLatestInstalledVersion(version, path, ""));
    Write("top=1\n[empty]\n");
    EXPECT_FALSE(GetLatestInstalledVersion(version, path, file));
    EXPECT_EQ(version, "v");
    EXPECT_EQ(path, "p");
    Write("[1.0\n");
    EXPECT_THROW(GetLatestInstalledVersion(version, path, file), boost::property_tree::ini_parser_error);
}

// All 8000 keyed sections must count while the empty one is left out. 1.7999 must win over lower
// numbers such as 1.999, and ReadAllValues must give one value per keyed section.
TEST_F(InstalledVersionsTest, AListOfEightThousandSectionsIsReadWhole) {
    // Read once per query (see bench/ for the time it takes): every section counts.
    std::string text;
    for (int i = 0; i < 8000; ++i)
        text += "[1." + std::to_string(i) + "]\nInstallPath=/opt/v" + std::to_string(i) + "\n";
    text += "[0.empty]\n";  // a section without keys adds nothing
    Write(text);
    InstalledVersionMap versions;
    ASSERT_TRUE(ReadInstalledVersions(versions, file));
    EXPECT_EQ(versions.size(), 8000u);
    std::string version;
    std::string path;
    ASSERT_TRUE(GetLatestInstalledVersion(version, path, file));
    EXPECT_EQ(version, "1.7999");
    EXPECT_EQ(path, "/opt/v7999");
    EXPECT_EQ(StdRegistryUtil::ReadAllValues(wfile).size(), 8000u);
}

// ReadAllValues must list the names in the same order as EnumValueNames, each paired with what
// ReadString returns. A header containing a slash and a key containing a slash are addressed as
// written, the top-level key and the empty section are left out, and values[1] is a/j.
TEST_F(InstalledVersionsTest, ReadAllValuesGivesWhatReadStringGives) {
    Write("top=1\n[a]\nk=1\nj=2\n[b/c]\nk=3\n[d]\ne/f=4\n[empty]\n");
    const auto values = StdRegistryUtil::ReadAllValues(wfile);
    ASSERT_EQ(values.size(), 4u);
    const auto names = StdRegistryUtil::EnumValueNames(wfile);
    ASSERT_EQ(names.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].first, names[i]);
        EXPECT_EQ(values[i].second, StdRegistryUtil::ReadString(wfile, names[i], L"")) << i;
    }
    EXPECT_EQ(values[1].second, L"2");
}

// The list location is fixed text. The test writes a one-version list there and reads it back
// through the constant.
TEST_F(InstalledVersionsTest, TheFixedListLocation) {
    EXPECT_STREQ(kIdentityManagerInstallList,
                 "/opt/Quorvex/QvxIdentityManager/QvxIdentityManagerInstallList.ini");
    qvtest::WriteFile(kIdentityManagerInstallList,
                      "[1.4.0]\nInstallPath=/opt/Quorvex/QvxIdentityManager/1.4.0\n");
    std::string version;
    std::string path;
    ASSERT_TRUE(GetLatestInstalledVersion(version, path, kIdentityManagerInstallList));
    EXPECT_EQ(version, "1.4.0");
    EXPECT_EQ(path, "/opt/Quorvex/QvxIdentityManager/1.4.0");
}

}  // namespace
