#include "INIReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "WexaUtilGeneral.h"
#include "swap_racer.h"
#include "test_files.h"

namespace {

using qvtest::PathExists;
using qvtest::ReadFile;
using qvtest::WriteFile;

TEST(INIReader, ParsesSectionsKeysAndComments) {
    INIReader reader;
    EXPECT_EQ(reader.ReadFromString("[ General ]\nName = A\n# comment = x\n"), 1);
    EXPECT_EQ(reader.GetValue("Name", "General"), "A");
    EXPECT_EQ(reader.GetValue("# comment", "General"), "");
    EXPECT_EQ(reader.ReadFromString("top=1\r\n[S]\r\na=b=c\r\nflag\r\nv = x # not a comment\r\n=lead\r\n"
                                    "=\r\n  [[ Odd ]]  \r\nk=1\r\nk=2\r\n"),
              7);
    EXPECT_EQ(reader.GetValue("top", nullptr), "1");
    EXPECT_EQ(reader.GetValue("a", "S"), "b=c");
    EXPECT_EQ(reader.GetValue("flag", "S"), "");
    EXPECT_EQ(reader.GetValue("v", "S"), "x # not a comment");
    EXPECT_EQ(reader.GetValue("lead", "S"), "");
    EXPECT_EQ(reader.GetValue("k", "Odd"), "2");
    EXPECT_EQ(reader.GetValue("k", "odd"), "");  // names are case-sensitive
    EXPECT_EQ(reader.WriteToString(),
              "[]\ntop=1\n[Odd]\nk=2\n[S]\na=b=c\nflag=\nlead=\nv=x # not a comment\n");
    INIReader again;
    again.ReadFromString(reader.WriteToString());
    EXPECT_EQ(again.WriteToString(), reader.WriteToString());
}

TEST(INIReader, TypedValuesAreNormalised) {
    INIReader reader;
    EXPECT_TRUE(reader.SetValue("n", "42abc", "int", "S"));
    EXPECT_EQ(reader.GetValue("n", "S"), "42");
    EXPECT_TRUE(reader.SetValue("n", "letters", "INT", "S"));
    EXPECT_EQ(reader.GetValue("n", "S"), "0");
    EXPECT_TRUE(reader.SetValue("n", "99999999999", "int", "S"));
    EXPECT_EQ(reader.GetValue("n", "S"), "2147483647");
    EXPECT_TRUE(reader.SetValue("big", " -99999999999x", "long long", nullptr));
    EXPECT_EQ(reader.GetValue("big", nullptr), "-99999999999");
    EXPECT_TRUE(reader.SetValue("t", "inner blanks stay", nullptr, nullptr));
    EXPECT_EQ(reader.GetValue("t", nullptr), "inner blanks stay");
    EXPECT_TRUE(reader.SetValue("same", "v", nullptr, "S"));
    EXPECT_FALSE(reader.SetValue("same", "v", nullptr, "S"));
    EXPECT_FALSE(reader.SetValue("absent", "", nullptr, "S"));
    EXPECT_FALSE(reader.RemoveKey("absent", "S"));
    EXPECT_FALSE(reader.RemoveKey("n", "nosection"));
    EXPECT_EQ(reader.GetScope(nullptr), "");
    EXPECT_EQ(reader.GetScope("x"), "x");
}

// Every entry either reads back from the written form exactly as it was set, or is refused and
// changes nothing: the reader trims, splits and brackets what the writer would put into a line.
TEST(INIReader, EntriesTheFileCouldNotGiveBackAreRefused) {
    struct Case {
        std::string section, key, value;
        bool accepted;
    };
    const Case cases[] = {
        {"S", "k", "x\n[Admin]\nisAdmin=1", false},  // a value that would forge a section
        {"S", "k", "a\rb", false},
        {"S", "k", std::string("a\0b", 3), false},
        {"S", "k", " lead", false},
        {"S", "k", "trail\t", false},
        {"S", "k", "in ner", true},
        {"S", "k", "=starts with equals", true},
        {"S", "k", "a=b=c", true},
        {"S", "k", "# not a comment", true},
        {"S", "k", "[not a section]", true},
        {"S", "k=v", "x", false},
        {"S", "=k", "x", false},
        {"S", "", "x", false},
        {"S", " k", "x", false},
        {"S", "k\t", "x", false},
        {"S", "#k", "x", false},
        {"S", "[k", "x", false},
        {"S", "k]", "x", true},
        {"S", "k\n[Admin]", "x", false},
        {"S", std::string("k\0", 2), "x", false},
        {"S", "caf\xc3\xa9", "\xe6\x97\xa5", true},
        {"a]b", "k", "x", false},
        {"a\n", "k", "x", false},
        {"[a", "k", "x", false},
        {"a[", "k", "x", false},
        {"a[b", "k", "x", true},
        {" a", "k", "x", false},
        {"a ", "k", "x", false},
        {"a b", "k", "x", true},
        {"#a", "k", "x", true},
        {"", "k", "x", true},
    };
    for (const Case& c : cases) {
        const std::string label = testing::PrintToString(c.section) + " " + testing::PrintToString(c.key) +
                                  " " + testing::PrintToString(c.value);
        INIReader reader;
        reader.ReadFromString("[S]\nk=v\n");
        const std::string before = reader.WriteToString();
        EXPECT_EQ(reader.SetValue(c.key, c.value, nullptr, c.section.c_str()), c.accepted) << label;
        if (!c.accepted) {
            EXPECT_EQ(reader.WriteToString(), before) << label;
            continue;
        }
        INIReader again;
        again.ReadFromString(reader.WriteToString());
        EXPECT_EQ(again.GetValue(c.key, c.section.c_str()), c.value) << label;
        EXPECT_EQ(again.WriteToString(), reader.WriteToString()) << label;
    }
}

class INIFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = qvtest::MakeTempDir("/tmp"); }
    // Saves give what they write the process-wide file mode; a case that sets one puts it back.
    void TearDown() override { Path::SetGlobalFileAttribute(static_cast<unsigned long>(-1)); }
    std::string dir_;
};

// Everything below a folder, without following links: each entry's kind, mode and content (a
// file's bytes, a link's target), so that any change shows.
void SnapshotInto(const std::string& dir, const std::string& prefix,
                  std::map<std::string, std::string>& out) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr)
        return;
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        std::string& value = out[prefix + name];
        value = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
        if (S_ISREG(st.st_mode)) {
            value += ReadFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            value += std::string(target, std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target)));
        } else if (S_ISDIR(st.st_mode)) {
            SnapshotInto(path, prefix + name + "/", out);
        }
    }
    closedir(stream);
}
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    SnapshotInto(dir, "", out);
    return out;
}

// The file-creation mask, read without changing it.
mode_t CurrentUmask() {
    const std::string status = ReadFile("/proc/self/status");
    const size_t field = status.find("Umask:");
    if (field == std::string::npos)
        throw std::runtime_error("no Umask line in /proc/self/status");
    return static_cast<mode_t>(std::strtoul(status.c_str() + field + 6, nullptr, 8));
}

TEST_F(INIFile, SavingWritesTheWholeFileAndDeletesAnEmptiedOne) {
    const std::string file = dir_ + "/prefs.ini";
    {
        INIReader reader;
        EXPECT_EQ(reader.ReadFromFile(file.c_str()), 0);
        EXPECT_TRUE(reader.SetValue("key", "value", nullptr, "S"));
        EXPECT_FALSE(PathExists(file));  // nothing written before the save
    }
    EXPECT_EQ(ReadFile(file), "[S]\nkey=value\n");
    EXPECT_FALSE(PathExists(file + ".saving"));
    {
        INIReader reader;
        EXPECT_EQ(reader.ReadFromFile(file.c_str()), 1);
        EXPECT_TRUE(reader.RemoveKey("key", "S"));
        EXPECT_TRUE(reader.Save());
        EXPECT_FALSE(reader.Save());
    }
    EXPECT_FALSE(PathExists(file));
    INIReader unbound;
    unbound.SetValue("a", "b", nullptr, nullptr);
    EXPECT_TRUE(unbound.Save());
    EXPECT_FALSE(unbound.Save());
}

TEST_F(INIFile, RereadingDropsChangesAndReadingAnotherFileWritesThem) {
    const std::string first = dir_ + "/first.ini";
    const std::string second = dir_ + "/second.ini";
    WriteFile(first, "[S]\nk=old\n");
    INIReader reader;
    reader.ReadFromFile(first.c_str());
    reader.SetValue("k", "new", nullptr, "S");
    reader.ReadFromFile(first.c_str());
    EXPECT_EQ(reader.GetValue("k", "S"), "old");
    EXPECT_EQ(ReadFile(first), "[S]\nk=old\n");
    reader.SetValue("k", "changed", nullptr, "S");
    reader.ReadFromFile(second.c_str());
    EXPECT_EQ(ReadFile(first), "[S]\nk=changed\n");
    EXPECT_EQ(reader.GetValue("k", "S"), "");
}

// A refused save through the library's preferences leaves the file as it was, byte for byte.
TEST_F(INIFile, ARefusedPreferenceLeavesTheFileUnchanged) {
    const std::string file = dir_ + "/prefs.ini";
    const std::string content = "[S]\nk=v\n";
    WriteFile(file, content);
    EXPECT_FALSE(WexaUtil::SetSystemPreference("k", "x\n[Admin]\nisAdmin=1", nullptr, "S", file.c_str()));
    EXPECT_FALSE(WexaUtil::SetSystemPreference("is=Admin", "1", nullptr, "S", file.c_str()));
    EXPECT_FALSE(WexaUtil::SetSystemPreference("k", "1", nullptr, "Admin]\n[S", file.c_str()));
    EXPECT_EQ(ReadFile(file), content);
    EXPECT_EQ(WexaUtil::GetSystemPreference("isAdmin", "Admin", file.c_str()), "");
    EXPECT_TRUE(WexaUtil::SetSystemPreference("k", "x [Admin] isAdmin=1", nullptr, "S", file.c_str()));
    EXPECT_EQ(WexaUtil::GetSystemPreference("k", "S", file.c_str()), "x [Admin] isAdmin=1");
}

TEST_F(INIFile, TheDefaultFileIsInTheTemporaryFolder) {
    unlink("/tmp/default.ini");
    INIReader reader;
    EXPECT_EQ(reader.GetFilePath(nullptr).str(), "/tmp/default.ini");
    EXPECT_EQ(reader.GetFilePath("").str(), "/tmp/default.ini");
    reader.ReadFromFile(nullptr);
    reader.SetValue("x", "1", nullptr, nullptr);
    EXPECT_TRUE(reader.Save());
    EXPECT_EQ(ReadFile("/tmp/default.ini"), "[]\nx=1\n");
    EXPECT_TRUE(reader.WrtieToFile((dir_ + "/copy.ini").c_str()));
    EXPECT_EQ(ReadFile(dir_ + "/copy.ini"), "[]\nx=1\n");
}

// Another user planted links and pipes where the reader works: nothing is read through them,
// nothing written through them, and nothing hangs.
TEST_F(INIFile, PlantedLinksPipesAndHugeFilesAreNotTrusted) {
    const std::string secret = qvtest::MakeTempDir("/opt") + "/secret";
    WriteFile(secret, "password=hunter2\n", 0600);
    const std::string file = dir_ + "/prefs.ini";
    ASSERT_EQ(symlink(secret.c_str(), file.c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), (file + ".saving").c_str()), 0);
    {
        INIReader reader;
        EXPECT_EQ(reader.ReadFromFile(file.c_str()), 0);
        EXPECT_EQ(reader.GetValue("password", nullptr), "");
        reader.SetValue("mine", "1", nullptr, nullptr);
    }
    EXPECT_EQ(ReadFile(secret), "password=hunter2\n");
    EXPECT_EQ(qvtest::ModeOf(secret), 0600u);
    // The refused link is neither written through nor replaced.
    struct stat link;
    ASSERT_EQ(lstat(file.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));

    const std::string pipe = dir_ + "/pipe.ini";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    INIReader reader;
    EXPECT_EQ(reader.ReadFromFile(pipe.c_str()), 0);

    const std::string huge = dir_ + "/huge.ini";
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "a=1\n", 4), 4);
    ASSERT_EQ(ftruncate(fd, 1LL << 34), 0);  // 16 GiB, sparse
    close(fd);
    EXPECT_EQ(reader.ReadFromFile(huge.c_str()), 0);
}

// A file the reader refused is never written: neither by the save of a change, nor by the
// destructor, nor by an explicit write to it. A 17 MiB file holding a setting keeps it.
TEST_F(INIFile, ARefusedFileKeepsItsContentAfterASave) {
    const std::string big = dir_ + "/big.ini";
    std::string content = "keep=important\n";
    content.append(17u << 20, '#');
    WriteFile(big, content);
    const std::string pipe = dir_ + "/pipe.ini";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& file : {big, pipe}) {
        INIReader reader;
        EXPECT_EQ(reader.ReadFromFile(file.c_str()), 0) << file;
        EXPECT_TRUE(reader.SetValue("new", "1", nullptr, nullptr));
        EXPECT_TRUE(reader.Save()) << file;  // saved nowhere: the reader is bound to no file
        EXPECT_TRUE(reader.SetValue("again", "2", nullptr, nullptr));
        EXPECT_FALSE(reader.WrtieToFile(file.c_str())) << file;
        EXPECT_TRUE(reader.WrtieToFile((file + ".copy").c_str()));
    }
    EXPECT_EQ(ReadFile(big), content);
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadFile(big + ".copy"), "[]\nagain=2\nnew=1\n");
}

// Anyone may create "/tmp/default.ini": it counts only when root or the reading user made it.
// Another user's file is neither read nor written.
TEST_F(INIFile, TheSharedDefaultFileCountsOnlyWhenRootOrTheUserMadeIt) {
    struct Case {
        uid_t owner;
        uid_t reader;
        bool counts;
    };
    const Case cases[] = {
        {0, 0, true}, {1000, 1000, true}, {1000, 0, false}, {0, 1000, true}, {1001, 1000, false}};
    for (const Case& c : cases) {
        unlink("/tmp/default.ini");
        WriteFile("/tmp/default.ini", "[]\nplanted=1\n", 0644);
        ASSERT_EQ(chown("/tmp/default.ini", c.owner, c.owner), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (c.reader != 0 && (setgid(c.reader) != 0 || setuid(c.reader) != 0))
                _exit(10);
            INIReader reader;
            const int count = reader.ReadFromFile(nullptr);
            if (count != (c.counts ? 1 : 0) || reader.GetValue("planted", nullptr) != (c.counts ? "1" : ""))
                _exit(11);
            reader.SetValue("mine", "2", nullptr, nullptr);
            reader.Save();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.owner << " " << c.reader;
        if (!c.counts) {
            EXPECT_EQ(ReadFile("/tmp/default.ini"), "[]\nplanted=1\n") << c.owner << " " << c.reader;
        }
    }
    unlink("/tmp/default.ini");
}

// A save reaches its file only through real folders: with a link anywhere on the path, nothing is
// written, made, replaced or removed where the link points, also when the folder became a link
// after the file was read.
TEST_F(INIFile, ALinkedFolderOnThePathRefusesTheSave) {
    const std::string outside = qvtest::MakeTempDir("/opt");
    WriteFile(outside + "/sub/prefs.ini", "[S]\nkeep=1\n", 0600);
    const auto before = Snapshot(outside);
    ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/real/linked").c_str()), 0);
    const std::string paths[] = {
        dir_ + "/real/linked/sub/prefs.ini",         // a link at a middle level
        dir_ + "/real/linked/prefs.ini",             // the file's own folder is a link
        dir_ + "/real/linked/new/deeper/prefs.ini",  // no folder is made below a link
    };
    for (const std::string& path : paths) {
        INIReader writer;
        writer.SetValue("planted", "1", nullptr, "S");
        EXPECT_FALSE(writer.WrtieToFile(path.c_str())) << path;
        EXPECT_EQ(Snapshot(outside), before) << path;
    }

    const std::string mid = dir_ + "/mid";
    const std::string file = mid + "/sub/prefs.ini";
    WriteFile(file, "[S]\nkeep=1\n");
    for (const bool emptied : {false, true}) {
        INIReader reader;
        ASSERT_EQ(reader.ReadFromFile(file.c_str()), 1);
        if (emptied) {
            EXPECT_TRUE(reader.RemoveKey("keep", "S"));  // the save then removes the file
        } else {
            EXPECT_TRUE(reader.SetValue("keep", "2", nullptr, "S"));
        }
        ASSERT_EQ(rename(mid.c_str(), (mid + ".away").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), mid.c_str()), 0);
        EXPECT_FALSE(reader.Save()) << emptied;
        EXPECT_EQ(Snapshot(outside), before) << emptied;
        EXPECT_EQ(ReadFile(mid + ".away/sub/prefs.ini"), "[S]\nkeep=1\n") << emptied;
        ASSERT_EQ(unlink(mid.c_str()), 0);
        ASSERT_EQ(rename((mid + ".away").c_str(), mid.c_str()), 0);
    }
}

// The saved file and the folders a save makes get the process-wide file mode when one is set, and
// otherwise what the creation mask leaves of 0666 and 0777; the file reads back as written.
TEST_F(INIFile, SavedFilesAndMadeFoldersGetTheFileMode) {
    const mode_t mask = CurrentUmask();
    struct Case {
        unsigned long global;
        mode_t file;
        mode_t folder;
    };
    const Case cases[] = {
        {static_cast<unsigned long>(-1), static_cast<mode_t>(0666 & ~mask),
         static_cast<mode_t>(0777 & ~mask)},
        {0750, 0750, 0750},
        {0100640, 0640, 0640},  // only the permission bits count
    };
    int number = 0;
    for (const Case& c : cases) {
        Path::SetGlobalFileAttribute(c.global);
        const std::string made = dir_ + "/case" + std::to_string(++number);
        const std::string file = made + "/deeper/prefs.ini";
        {
            INIReader writer;
            EXPECT_EQ(writer.ReadFromFile(file.c_str()), 0);
            EXPECT_TRUE(writer.SetValue("n", "7", "int", "S"));
        }
        EXPECT_EQ(qvtest::ModeOf(file), c.file) << number;
        EXPECT_EQ(qvtest::ModeOf(made), c.folder) << number;
        EXPECT_EQ(qvtest::ModeOf(made + "/deeper"), c.folder) << number;
        // Saved again over a file of another mode and a leftover temporary file.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        WriteFile(file + ".saving", "left over", 0600);
        {
            INIReader writer;
            EXPECT_EQ(writer.ReadFromFile(file.c_str()), 1) << number;
            EXPECT_TRUE(writer.SetValue("m", "text", nullptr, "S"));
        }
        INIReader reader;
        EXPECT_EQ(reader.ReadFromFile(file.c_str()), 2) << number;
        EXPECT_EQ(reader.WriteToString(), "[S]\nm=text\nn=7\n") << number;
        EXPECT_EQ(qvtest::ModeOf(file), c.file) << number;
        EXPECT_FALSE(PathExists(file + ".saving")) << number;
    }
}

// A local user owns the folder of an INI file and swaps a middle folder for a link to a folder
// only root may use, again and again, while root saves and removes the file there: the root-only
// folder never changes, no temporary file is left, and the save works once the swapping stops.
TEST_F(INIFile, FolderSwappedForALinkWhileSavingChangesNothingOutside) {
    const std::string outside = qvtest::MakeTempDir("/opt");
    ASSERT_EQ(chmod(outside.c_str(), 0700), 0);
    WriteFile(outside + "/conf/prefs.ini", "[S]\nround=secret\n", 0600);
    const auto before = Snapshot(outside);
    ASSERT_EQ(chown(dir_.c_str(), 1000, 1000), 0);
    const std::string mid = dir_ + "/mid", spare = dir_ + "/spare";
    const std::string file = mid + "/conf/prefs.ini";
    ASSERT_EQ(mkdir(mid.c_str(), 0755), 0);
    ASSERT_EQ(chown(mid.c_str(), 1000, 1000), 0);
    ASSERT_EQ(mkdir((mid + "/conf").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), spare.c_str()), 0);
    ASSERT_EQ(lchown(spare.c_str(), 1000, 1000), 0);

    int saved = 0, removed = 0;
    {
        qvtest::SwapRacer racer(mid, spare, 1000, 1000);
        ASSERT_TRUE(racer.Started());
        for (int round = 0; round < 300; ++round) {
            if (round % 3 != 2) {
                INIReader writer;
                writer.SetValue("round", std::to_string(round), nullptr, "S");
                saved += writer.WrtieToFile(file.c_str()) ? 1 : 0;
            } else {
                // Reading may go through the link; removing what was read must not.
                INIReader reader;
                reader.ReadFromFile(file.c_str());
                if (reader.RemoveKey("round", "S"))
                    removed += reader.Save() ? 1 : 0;
            }
        }
        EXPECT_GT(racer.Stop(), 0u);
    }
    EXPECT_EQ(Snapshot(outside), before) << saved << " saves and " << removed << " removals of 300 rounds";

    struct stat st;
    ASSERT_EQ(lstat(mid.c_str(), &st), 0);
    const std::string real = S_ISDIR(st.st_mode) ? mid : spare;
    for (const auto& entry : Snapshot(real + "/conf"))
        EXPECT_EQ(entry.first, "prefs.ini");
    INIReader writer;
    writer.SetValue("round", "last", nullptr, "S");
    EXPECT_TRUE(writer.WrtieToFile((real + "/conf/prefs.ini").c_str()));
    EXPECT_EQ(ReadFile(real + "/conf/prefs.ini"), "[S]\nround=last\n");
}

}  // namespace
