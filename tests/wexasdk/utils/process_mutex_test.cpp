#include "ProcessMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "MD5.h"
#include "Path.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Named semaphores live in "/dev/shm": the tests give it a tmpfs of their own, so nothing reaches
// the machine's.
class ProcessMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777"), 0) << "needs the test sandbox";
        name_ = "wexa-lock-" + std::to_string(getpid());
    }
    std::string OwnerFile() const { return "/tmp/" + name_; }
    int32_t RecordedOwner() const {
        const std::string text = qvtest::ReadFile(OwnerFile());
        int32_t pid = 0;
        if (text.size() == sizeof(pid))
            memcpy(&pid, text.data(), sizeof(pid));
        return text.size() == sizeof(pid) ? pid : -1;
    }
    std::string name_;
};

// Runs body in a child process; answers its exit status (or 100 + signal).
template <typename Body>
int InChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(ProcessMutexTest, ExcludesAnotherProcessUntilUnlocked) {
    ProcessMutex mine(name_.c_str(), false);
    ASSERT_TRUE(mine.IsValid());
    ASSERT_TRUE(mine.Lock(0));
    EXPECT_EQ(RecordedOwner(), getpid());
    EXPECT_EQ(qvtest::ModeOf(OwnerFile()), 0644u);
    EXPECT_EQ(InChild([&] {
                  ProcessMutex other(name_.c_str(), true);
                  if (!other.IsValid())
                      return 1;
                  if (other.Lock(0))
                      return 2;
                  const auto start = Clock::now();
                  if (other.Lock(200))
                      return 3;
                  const auto waited =
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                  return waited >= 190 && waited < 2000 ? 0 : 4;
              }),
              0);
    EXPECT_TRUE(mine.Lock(0));  // already held: no recursion count
    EXPECT_TRUE(mine.Unlock());
    EXPECT_FALSE(qvtest::PathExists(OwnerFile()));
    EXPECT_EQ(InChild([&] {
                  ProcessMutex other(name_.c_str(), false);
                  if (!other.Lock(0))
                      return 1;
                  if (!qvtest::PathExists("/tmp/" + name_))
                      return 2;
                  return other.Unlock() ? 0 : 3;
              }),
              0);
    // Two objects of one process exclude each other too.
    ProcessMutex first(name_.c_str(), true);
    ProcessMutex second(name_.c_str(), false);
    EXPECT_FALSE(second.Lock(0));
    first.CloseHandle();
    EXPECT_FALSE(first.IsValid());
    EXPECT_TRUE(second.Lock(0));
}

TEST_F(ProcessMutexTest, AKilledOwnersLockIsFreedByTheNextOpener) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        ProcessMutex held(name_.c_str(), true);
        const char byte = held.Lock(0) ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(RecordedOwner(), holder);  // left behind by the killed holder
    ProcessMutex next(name_.c_str(), false);
    EXPECT_TRUE(next.Lock(0));
    EXPECT_EQ(RecordedOwner(), getpid());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(ProcessMutexTest, ALivingOwnerOfAnotherUserKeepsTheLock) {
    const mode_t old = umask(0);
    ProcessMutex mine(name_.c_str(), true);
    umask(old);
    ASSERT_TRUE(mine.Lock(0));
    EXPECT_EQ(InChild([&] {
                  if (setgid(65534) != 0 || setuid(65534) != 0)
                      return 1;
                  ProcessMutex other(name_.c_str(), false);
                  if (!other.IsValid())
                      return 2;
                  return other.Lock(100) ? 3 : 0;
              }),
              0);
    EXPECT_EQ(RecordedOwner(), getpid());
}

TEST_F(ProcessMutexTest, ALongNameIsReplacedByItsDigest) {
    const std::string longName(300, 'n');
    ProcessMutex mutex(longName.c_str(), false);
    ASSERT_TRUE(mutex.IsValid());
    cMD5 md5;
    const std::string expected = md5.CalcMD5FromString(longName.c_str()).substr(0, 30);
    EXPECT_EQ(mutex.GetName(), expected);
    ASSERT_TRUE(mutex.Lock(-1));
    EXPECT_TRUE(qvtest::PathExists("/tmp/" + expected));
    EXPECT_TRUE(qvtest::PathExists("/dev/shm/sem." + expected));
    mutex.Unlock();
    EXPECT_FALSE(qvtest::PathExists("/tmp/" + expected));
}

TEST_F(ProcessMutexTest, NamesThatLeaveTheFolderAreRefused) {
    const std::string outside = qvtest::MakeTempDir("/opt");
    qvtest::WriteFile(outside + "/victim", std::string("\x01\x00\x00\x00", 4));
    for (const std::string& name : {std::string("../opt/") + Path(outside).FileName().str() + "/victim",
                                    std::string("a/b"), std::string(".."), std::string("/")}) {
        ProcessMutex mutex(name.c_str(), true);
        EXPECT_FALSE(mutex.IsValid()) << name;
        EXPECT_FALSE(mutex.Lock(0));
        EXPECT_TRUE(mutex.Unlock());
    }
    EXPECT_EQ(qvtest::ReadFile(outside + "/victim"), std::string("\x01\x00\x00\x00", 4));
    ProcessMutex empty(static_cast<const char*>(nullptr));
    EXPECT_FALSE(empty.IsValid());
    ProcessMutex wide(L"wexa-wide", true);
    EXPECT_TRUE(wide.IsValid());
    EXPECT_EQ(wide.GetName(), "wexa-wide");
}

TEST_F(ProcessMutexTest, OwnerFileLinksAreNeitherFollowedNorTrusted) {
    const std::string outside = qvtest::MakeTempDir("/opt");
    qvtest::WriteFile(outside + "/victim", "keep", 0640);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), OwnerFile().c_str()), 0);
    ProcessMutex mutex(name_.c_str(), false);
    ASSERT_TRUE(mutex.Lock(0));
    EXPECT_EQ(qvtest::ReadFile(outside + "/victim"), "keep");
    EXPECT_EQ(qvtest::ModeOf(outside + "/victim"), 0640u);
    EXPECT_EQ(RecordedOwner(), getpid());  // a new file in the link's place
    mutex.Unlock();
    // A short owner file or one recording 0 names no owner: the lock stays with its semaphore.
    qvtest::WriteFile(OwnerFile(), std::string("\0\0\0\0", 4));
    ProcessMutex again(name_.c_str(), false);
    EXPECT_TRUE(again.Lock(0));
}

}  // namespace
