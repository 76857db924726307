#include "ProcessMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
        name_ = "wexa-lock-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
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
                  return waited >= 190 ? 0 : 4;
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

// The process's umask for as long as the object lives.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

// The lock is made by processes running under the umasks a system gives them (022 for most, 077
// for a careful administrator's); whatever the creator's umask, the semaphore is shared by every
// user, and a second user takes the free lock at once. The owner file is the holder's own.
TEST_F(ProcessMutexTest, ALockMadeUnderAnyUmaskIsTakenByAnotherUser) {
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const std::string name = name_ + "-" + std::to_string(mask);
        {
            const UmaskScope scope(mask);
            ProcessMutex mine(name.c_str(), true);
            ASSERT_TRUE(mine.IsValid()) << mask;
            EXPECT_EQ(qvtest::ModeOf("/dev/shm/sem." + name), 0666u) << mask;
            EXPECT_EQ(qvtest::ModeOf("/tmp/" + name), 0644u) << mask;
            // Held by root: the other user waits in vain, then gets it once it is free.
            const auto otherUser = [&name] {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    return 1;
                ProcessMutex other(name.c_str(), false);
                if (!other.IsValid())
                    return 2;
                if (!other.Lock(0))
                    return 3;
                // Its own owner file, made under the same umask.
                struct stat st;
                if (lstat(("/tmp/" + name).c_str(), &st) != 0 || st.st_uid != 65534 ||
                    (st.st_mode & 07777) != 0644)
                    return 4;
                return other.Unlock() ? 0 : 5;
            };
            EXPECT_EQ(InChild(otherUser), 3) << mask;
            mine.Unlock();
            EXPECT_EQ(InChild(otherUser), 0) << mask;
            EXPECT_TRUE(mine.Lock(0)) << mask;
        }
        EXPECT_FALSE(qvtest::PathExists("/tmp/" + name));
    }
}

TEST_F(ProcessMutexTest, ALivingOwnerOfAnotherUserKeepsTheLock) {
    ProcessMutex mine(name_.c_str(), true);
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

// What the processes of the planting test share: how many are inside the lock now, the most ever
// seen at once, and how often each holder got in.
struct Shared {
    std::atomic<int> inside;
    std::atomic<int> mostInside;
    std::atomic<int> entries[4];
    std::atomic<bool> stop;
};

// A user who may create entries in the sticky "/tmp" plants, again and again, what the holders
// could take for an abandoned lock: owner files naming a process that no longer exists, links, a
// folder, files swapped while a holder may hold them. Holders of two other users (root and 1001)
// open the name afresh every round, which is where an abandoned lock is freed. Never may two of
// them hold the lock at once, and the planter's files are never written.
TEST_F(ProcessMutexTest, PlantedOwnerFilesNeverLetTwoHoldersIn) {
    {
        ProcessMutex create(name_.c_str(), false);  // shared by every user, whatever the umask
        ASSERT_TRUE(create.IsValid());
    }
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared();
    const pid_t gone = fork();  // a process id that names nobody once reaped
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale(reinterpret_cast<const char*>(&gone), sizeof(int32_t));

    const pid_t planter = fork();
    if (planter == 0) {
        if (setgid(1000) != 0 || setuid(1000) != 0)
            _exit(1);
        const std::string file = OwnerFile();
        const std::string aside = file + ".aside";
        for (unsigned round = 0; !shared->stop.load(); ++round) {
            switch (round % 5) {
                case 0:
                case 1: {  // a plain stale record, left for a holder to find
                    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
                    if (fd >= 0) {
                        if (write(fd, stale.data(), stale.size()) < 0) {
                        }
                        close(fd);
                    }
                    break;
                }
                case 2:  // a stale record swapped for a fresh one, while a holder may hold the first
                    rename(file.c_str(), aside.c_str());
                    {
                        const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
                        if (fd >= 0) {
                            if (write(fd, stale.data(), stale.size()) < 0) {
                            }
                            close(fd);
                        }
                    }
                    rename(aside.c_str(), file.c_str());
                    break;
                case 3:
                    symlink("/etc/passwd", file.c_str());
                    break;
                default:
                    unlink(file.c_str());
                    mkdir(file.c_str(), 0755);
                    rmdir(file.c_str());
                    break;
            }
            sched_yield();
        }
        _exit(0);
    }

    constexpr int kRounds = 300;
    std::vector<pid_t> holders;
    for (int holder = 0; holder < 4; ++holder) {
        const pid_t child = fork();
        if (child == 0) {
            if (holder >= 2 && (setgid(1001) != 0 || setuid(1001) != 0))
                _exit(1);
            for (int round = 0; round < kRounds; ++round) {
                ProcessMutex mutex(name_.c_str(), false);
                if (!mutex.Lock(5000))
                    continue;
                const int now = shared->inside.fetch_add(1) + 1;
                int most = shared->mostInside.load();
                while (now > most && !shared->mostInside.compare_exchange_weak(most, now)) {
                }
                shared->entries[holder].fetch_add(1);
                sched_yield();
                shared->inside.fetch_sub(1);
                mutex.Unlock();
            }
            _exit(0);
        }
        holders.push_back(child);
    }
    for (pid_t holder : holders) {
        int status = 0;
        ASSERT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    shared->stop = true;
    int status = 0;
    ASSERT_EQ(waitpid(planter, &status, 0), planter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(shared->mostInside.load(), 1);
    for (int holder = 0; holder < 4; ++holder)
        EXPECT_GT(shared->entries[holder].load(), 0) << "holder " << holder;
    // A record the planter left is still its own: nothing was written into it.
    struct stat left;
    if (lstat(OwnerFile().c_str(), &left) == 0 && S_ISREG(left.st_mode) && left.st_uid == 1000) {
        EXPECT_EQ(qvtest::ReadFile(OwnerFile()), stale);
    }
    unlink(OwnerFile().c_str());
    munmap(memory, sizeof(Shared));
}

// A file another process keeps locked for ever is not taken over: the lock is not taken, in a
// short, fixed time, and the semaphore is handed back for the next try.
TEST_F(ProcessMutexTest, AnOwnerFileLockedForEverIsNotTakenOver) {
    const int fd = open(OwnerFile().c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\x01\x00\x00\x00", 4), 4);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(InChild([&] {
                  ProcessMutex mutex(name_.c_str(), false);
                  return mutex.Lock(0) ? 1 : 0;
              }),
              0);
    close(fd);  // the holder ends: its record is abandoned now
    ProcessMutex mutex(name_.c_str(), false);
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_EQ(RecordedOwner(), getpid());
}

}  // namespace
