// A test program that counts the deliveries of one signal, for the sandbox's tests:
//     signal_counter FOLDER SIGNAL [own-group]
// With "own-group" it first sends SIGNAL to its own process group (kill(0, SIGNAL)). It writes
// FOLDER/ready once it counts, FOLDER/count after each delivery (the count so far) and, once it gets
// SIGUSR2, FOLDER/final (the count then) and exits 0. Each file is written whole (a rename).
//
// Every delivery runs the handler once, and none is blocked: a delivery pending beside SIGUSR2 is
// counted before the program sees SIGUSR2 and writes its last count.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t sCount = 0;
volatile sig_atomic_t sFenced = 0;
int sWake = -1;

void Counted(int) {
    ++sCount;
    const int savedErrno = errno;
    const char byte = 'c';
    (void)!write(sWake, &byte, 1);
    errno = savedErrno;
}

void Fenced(int) {
    sFenced = 1;
    const int savedErrno = errno;
    const char byte = 'f';
    (void)!write(sWake, &byte, 1);
    errno = savedErrno;
}

void WriteWhole(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::exit(3);
    }
}

void Handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: signal_counter FOLDER SIGNAL [own-group]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int counted = std::atoi(argv[2]);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return 3;
    sWake = wake[1];
    Handle(counted, &Counted);
    Handle(SIGUSR2, &Fenced);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (argc > 3 && std::string(argv[3]) == "own-group")
        kill(0, counted);
    WriteWhole(folder, "ready", "ready\n");
    int written = 0;
    for (;;) {
        struct pollfd fd = {wake[0], POLLIN, 0};
        if (poll(&fd, 1, -1) < 0 && errno != EINTR)
            return 3;
        char drained[64];
        while (read(wake[0], drained, sizeof drained) > 0) {
        }
        const int count = sCount;
        if (count != written) {
            WriteWhole(folder, "count", std::to_string(count) + "\n");
            written = count;
        }
        if (sFenced) {
            WriteWhole(folder, "final", std::to_string(count) + "\n");
            return 0;
        }
    }
}
