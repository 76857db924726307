// The launcher's error box on a real screen: Bootrun, with the installer missing, run under a
// virtual X server with the desktop's real zenity. The box is found, photographed into the build
// folder and answered with its OK button, as a user would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a started program (the X server, the launcher with its dialog, an X tool) is given to
// get where the test waits for it: a bound a loaded machine meets, reached only when it hangs.
constexpr std::chrono::seconds kStartLimit{120};

// The program of that name on PATH, or empty.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// A program started by fork and exec and running while the test goes on; killed and reaped when
// the owner goes out of scope.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int keepFd = -1) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const auto& entry : environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        mErr = "/tmp/process-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".err";
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (err >= 0)
                dup2(err, 2);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
            }
            if (keepFd >= 0)
                fcntl(keepFd, F_SETFD, 0);
            execve(args[0], args.data(), env.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    // The wait status once the program ended within the limit.
    std::optional<int> WaitFor(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!status_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = status;
            } else if (Clock::now() > deadline) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return status_;
    }
    std::string ErrorOutput() const { return qvtest::PathExists(mErr) ? qvtest::ReadFile(mErr) : ""; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string mErr;
};

class RealDialog : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "zenity", "xdotool", "xwd"}) {
            const std::string found = FindOnPath(tool);
            ASSERT_FALSE(found.empty()) << tool << " is not installed; scripts/install-deps installs it";
            tools_[tool] = found;
        }
        StartXServer();
    }

    // Xvfb picks a free display itself and writes its number to the descriptor it is given.
    void StartXServer() {
        int numberPipe[2];
        ASSERT_EQ(pipe2(numberPipe, O_CLOEXEC), 0);
        xServer_ = std::make_unique<Process>(
            std::vector<std::string>{tools_["Xvfb"], "-displayfd", std::to_string(numberPipe[1]), "-screen",
                                     "0", "800x600x24", "-nolisten", "tcp"},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, numberPipe[1]);
        close(numberPipe[1]);
        std::string number;
        pollfd wait{numberPipe[0], POLLIN, 0};
        const auto deadline = Clock::now() + kStartLimit;
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            if (poll(&wait, 1, 100) > 0) {
                char buffer[32];
                const ssize_t count = read(numberPipe[0], buffer, sizeof buffer);
                if (count <= 0)
                    break;
                number.append(buffer, static_cast<size_t>(count));
            }
        }
        close(numberPipe[0]);
        ASSERT_NE(number.find('\n'), std::string::npos)
            << "Xvfb could not start a virtual screen; its error output:\n"
            << xServer_->ErrorOutput();
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    // Runs an X tool to its end; its standard output, trimmed.
    std::string Tool(const std::vector<std::string>& args, std::chrono::seconds limit = kStartLimit) {
        qvtest::ChildOptions options;
        options.argv = args;
        options.env = {{"DISPLAY", display_}};
        options.timeout = limit;
        const qvtest::ChildResult result = qvtest::RunChild(options);
        EXPECT_TRUE(result.exited && result.exitCode == 0) << args[0] << " " << args[1] << ": " << result.err;
        std::string out = result.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::map<std::string, std::string> tools_;
    std::unique_ptr<Process> xServer_;
    std::string display_;
};

TEST_F(RealDialog, MissingInstallerShowsTheBoxAndOkEndsTheLauncher) {
    const std::string bundle = qvtest::MakeTempDir("/tmp");
    qvtest::CopyFile(QV_BOOTRUN_PROGRAM, bundle + "/Bootrun");
    fs::copy(QV_BOOTRUN_SETUPRES, bundle + "/SetupRes", fs::copy_options::recursive);

    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    Process launcher({bundle + "/Bootrun"}, {"PATH=" + path, "DISPLAY=" + display_, "LANG=en_US.UTF-8",
                                             "HOME=" + qvtest::MakeTempDir("/tmp")});
    ASSERT_TRUE(launcher.Started());

    // The box appears under its title.
    const std::string window =
        Tool({tools_["xdotool"], "search", "--sync", "--onlyvisible", "--name", "^Quorvex Install$"});
    ASSERT_FALSE(window.empty()) << "no window titled Quorvex Install; launcher said:\n"
                                 << launcher.ErrorOutput();
    const std::string firstWindow = window.substr(0, window.find('\n'));

    // It belongs to the zenity started with the header text and the error code.
    const std::string pid = Tool({tools_["xdotool"], "getwindowpid", firstWindow});
    std::string commandLine = qvtest::ReadFile("/proc/" + pid + "/cmdline");
    for (char& c : commandLine)
        if (c == '\0')
            c = ' ';
    EXPECT_NE(commandLine.find("zenity"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find("<b>Unable to install the update</b>"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find("Error code: 3051"), std::string::npos) << commandLine;

    // A picture of the box, for people to look at.
    const std::string picture = std::string(QV_TEST_OUTPUT_DIR) + "/bootrun-error-box.xwd";
    Tool({tools_["xwd"], "-id", firstWindow, "-out", picture});
    EXPECT_GT(fs::file_size(picture), 1000u);

    // OK stands in the box's lower right corner (the support link, not OK, takes the keyboard
    // focus): click it as a user does.
    const std::string geometry = Tool({tools_["xdotool"], "getwindowgeometry", "--shell", firstWindow});
    const auto field = [&geometry](const std::string& name) {
        const size_t at = geometry.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    const int width = field("WIDTH");
    const int height = field("HEIGHT");
    ASSERT_GT(width, 60) << geometry;
    ASSERT_GT(height, 40) << geometry;
    Tool({tools_["xdotool"], "mousemove", "--sync", "--window", firstWindow, std::to_string(width - 40),
          std::to_string(height - 20), "click", "1"});
    const std::optional<int> status = launcher.WaitFor(kStartLimit);
    ASSERT_TRUE(status.has_value()) << "the launcher did not end after OK; zenity "
                                    << (kill(std::stoi(pid), 0) == 0 ? "still runs" : "ended")
                                    << "; launcher said:\n"
                                    << launcher.ErrorOutput();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 235);
}

}  // namespace
