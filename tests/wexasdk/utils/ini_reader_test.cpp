#include "INIReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
    EXPECT_TRUE(reader.SetValue("t", " kept as is ", nullptr, nullptr));
    EXPECT_EQ(reader.GetValue("t", nullptr), " kept as is ");
    EXPECT_TRUE(reader.SetValue("same", "v", nullptr, "S"));
    EXPECT_FALSE(reader.SetValue("same", "v", nullptr, "S"));
    EXPECT_FALSE(reader.SetValue("absent", "", nullptr, "S"));
    EXPECT_FALSE(reader.RemoveKey("absent", "S"));
    EXPECT_FALSE(reader.RemoveKey("n", "nosection"));
    EXPECT_EQ(reader.GetScope(nullptr), "");
    EXPECT_EQ(reader.GetScope("x"), "x");
}

class INIFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = qvtest::MakeTempDir("/tmp"); }
    std::string dir_;
};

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

}  // namespace
