// StdProcessUtil: identity of the current process and thread, fixed platform answers, the path of a
// loaded module, error texts, condition waits, the tracer test and console output.
#include "StdProcessUtil.h"

#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CountTimer.h"
#include "UniqueFd.h"

namespace {

// Called by dl_iterate_phdr for each loaded object; comparing only the file-name part lets a bare
// name match a full path, and returning 1 stops the walk at the first match.
int FindModule(struct dl_phdr_info* info, size_t, void* userData) {
    ModuleInfo* module = static_cast<ModuleInfo*>(userData);
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    if (Path(name).FileName().str() == module->fileName) {
        module->fullPath = name;
        return 1;
    }
    return 0;
}

// Sleeps the whole interval; a sleep interrupted by a signal goes on with the rest.
void SleepMs(long long ms) {
    if (ms <= 0) {
        return;
    }
    // Splits milliseconds into seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep writes the remaining time back into `left`, so each retry sleeps only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

long long StdProcessUtil::GetPid() {
    return static_cast<long long>(getpid());
}

long long StdProcessUtil::GetThreadId() {
    return static_cast<long long>(syscall(SYS_gettid));
}

void StdProcessUtil::SetThreadName(const char* name) {
    if (name != nullptr) {
        prctl(PR_SET_NAME, name, 0, 0, 0);
    }
}

void StdProcessUtil::BringProcessToFront() {}

bool StdProcessUtil::IsProcessRunningInSandnoxMode(const char*) {
    return false;
}

bool StdProcessUtil::Is64BitOS() {
    return true;
}

bool StdProcessUtil::Is64BitBinary(const Path& path, bool* is64Bit) {
    if (is64Bit != nullptr) {
        *is64Bit = false;
    }
    return path.Exists();
}

// Any positive pid answers false; only the current process (pid 0 or below) is judged, by real
// user id 0.
bool StdProcessUtil::IsProcessRunningAsAdminMode(long long pid) {
    return pid > 0 ? false : getuid() == 0;
}

bool StdProcessUtil::IsProcessRunningAsSystem(long long pid) {
    return pid > 0 ? false : getuid() == 0;
}

Path StdProcessUtil::GetModulePath(long long, const Path& fileName) {
    ModuleInfo module;
    module.fileName = fileName.str();
    // The pid is not used; when no object matches, fullPath stays empty and the result is an empty
    // Path.
    dl_iterate_phdr(FindModule, &module);
    return Path(module.fullPath);
}

std::string StdProcessUtil::GetLastErrorString(unsigned long code) {
    // Only the low 32 bits are compared, so both 0xFFFFFFFF and an all-ones 64-bit value select
    // errno.
    if ((code & 0xFFFFFFFFUL) == 0xFFFFFFFFUL) {
        code = static_cast<unsigned long>(errno);
    }
    std::string description;
    if (code == 0) {
        description = "Success";
    } else {
        char buffer[256];
        // This is the GNU form, which returns the text, possibly without writing into the buffer.
        const char* text = strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
        description = (text != nullptr && *text != '\0') ? text : "Unkown error";
    }
    char prefix[64];
    // For code 2 the result reads "Error code: 2 (0x2) - No such file or directory".
    snprintf(prefix, sizeof(prefix), "%u (0x%x)", static_cast<unsigned int>(code),
             static_cast<unsigned int>(code));
    return std::string("Error code: ") + prefix + " - " + description;
}

bool StdProcessUtil::WaitForCondition(const STLUtils::TFunction<bool, void*, StdProcessUtil>& condition,
                                      void* data, long long timeoutMs, long long pollMs) {
    // A condition that already holds returns at once, without starting the timer.
    if (!condition.IsEmpty() && condition(data)) {
        return true;
    }
    CountTimer timer(timeoutMs, false, false);
    long long interval = pollMs;
    if (interval < 1) {
        // For example, a 5000 ms time-out polls every 500 ms, and an unlimited or 60000 ms or
        // longer time-out polls every 1000 ms; a time-out below 10 ms gives 0, which makes the
        // loop poll without sleeping.
        interval = (timeoutMs < 0 || timeoutMs > 59999) ? 1000 : timeoutMs / 10;
    }
    while (true) {
        // The sleep and the time-out test come before each check, so a condition that becomes true
        // after the timer expires is not seen.
        SleepMs(interval);
        if (timer.UpdateTimeDuration(false)) {
            return false;
        }
        if (condition(data)) {
            return true;
        }
    }
}

bool StdProcessUtil::IsDebuggerPresent() {
    UniqueFd fd(open("/proc/self/status", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    // Reads at most 2048 bytes in one read, keeping one byte free for the terminator added below.
    char buffer[2049];
    ssize_t length = 0;
    do {
        length = read(fd.Get(), buffer, sizeof(buffer) - 1);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) {
        return false;
    }
    buffer[length] = '\0';
    const char* field = strstr(buffer, "TracerPid:");
    if (field == nullptr) {
        return false;
    }
    // A nonzero TracerPid value means that another process is tracing this one.
    return strtol(field + strlen("TracerPid:"), nullptr, 10) != 0;
}

void StdProcessUtil::OutputDebugString(const char* text, bool newline) {
    if (text == nullptr || *text == '\0') {
        return;
    }
    printf("%s", text);
    if (newline) {
        printf("\r\n");
    }
}
