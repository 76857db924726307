// The log file's lock when another process holds it for ever: the log's writers wait for it only
// within the process's short waiting budget, from whichever thread they write, and every line is
// still written once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvlog.h"
#include "test_files.h"

namespace {

// Sends logger Hammer only to a rolling file at ${LogPath} with a lock file, one bare message per
// line. This lets the file's lines be compared exactly with what was logged.
const char* const kConfig =
    "log4cplus.logger.Hammer=INFO, FILE\n"
    "log4cplus.additivity.Hammer=false\n"
    "log4cplus.appender.FILE=log4cplus::RollingFileAppender\n"
    "log4cplus.appender.FILE.File=${LogPath}\n"
    "log4cplus.appender.FILE.UseLockFile=true\n"
    "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
    "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n";

// A process that holds the whole-file lock of path until release is closed.
class LockHolder {
public:
    // Two pipes: the child writes one byte on locked once it holds the lock, then blocks reading
    // release until the parent closes its end. A pipe or fork failure leaves Locked() false.
    explicit LockHolder(const std::string& path) {
        int locked[2];
        int release[2];
        if (pipe2(locked, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
            return;
        }
        mPid = fork();
        if (mPid == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            // On open or lock failure the child exits without writing, so the parent's read sees
            // end of file and mLocked stays false.
            if (fd < 0 || lockf(fd, F_LOCK, 0) != 0) {
                _exit(1);
            }
            (void)!write(locked[1], "l", 1);
            // The child drops its copy of release's write end; otherwise its own descriptor would
            // keep the pipe open and its read would never return.
            close(release[1]);
            char byte;
            (void)!read(release[0], &byte, 1);
            _exit(0);
        }
        close(locked[1]);
        close(release[0]);
        mRelease = release[1];
        char byte = 0;
        mLocked = mPid > 0 && read(locked[0], &byte, 1) == 1;
        close(locked[0]);
    }
    // Closing the release end wakes the child, which exits and drops the lock; waitpid then reaps
    // it.
    ~LockHolder() {
        if (mRelease >= 0) {
            close(mRelease);
        }
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
        }
    }
    bool Locked() const { return mLocked; }
    pid_t Pid() const { return mPid; }

private:
    pid_t mPid = -1;
    int mRelease = -1;
    bool mLocked = false;
};

TEST(CheckedLogLock, LockHeldForEverElsewhereStopsNoWriter) {
    const std::string folder = qvtest::MakeTempDir();
    const std::string logPath = folder + "/hammer.log";
    const std::string config = folder + "/hammer.logconfig";
    qvtest::WriteFile(config, kConfig);
    qvtest::WriteFile(logPath + ".lock", "");
    LockHolder holder(logPath + ".lock");
    ASSERT_TRUE(holder.Locked());

    // A directory descriptor opened only as a path reference, handed to the checked log file with
    // the path.
    const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    Quorvex::Log::CheckedLogFile logFile;
    logFile.path = logPath;
    logFile.folder = dir;
    ASSERT_TRUE(Quorvex::Log::LogConfigurator::Configure(config.c_str(), {{"LogPath", logPath}}, logFile));
    close(dir);

    const int kThreads = 4;
    const int kLines = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            log4cplus::Logger logger = log4cplus::Logger::getInstance("Hammer");
            for (int i = 0; i < kLines; ++i) {
                LOG4CPLUS_INFO(logger, "thread " << t << " line " << i);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The appenders are detached before the file is read.
    log4cplus::Logger::getInstance("Hammer").removeAllAppenders();

    std::istringstream text(qvtest::ReadFile(logPath));
    // Thread order varies, but each of the 4 × 25 = 100 lines must appear exactly once, so a
    // multiset is compared.
    std::multiset<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.insert(line);
    }
    std::multiset<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i));
        }
    }
    EXPECT_EQ(lines, expected);

    // The lock is still the holder's.
    EXPECT_EQ(qvtest::WriteLockHolder(logPath + ".lock"), holder.Pid());
}

}  // namespace
