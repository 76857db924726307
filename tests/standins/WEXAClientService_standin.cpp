// Stand-in for the desktop SDK's client service: a process whose program file is named
// "WEXAClientService". It writes "ready" and a line end on standard output once it runs, then waits
// until it is killed, or at most the number of seconds in its first argument (default 60), so that
// a test that fails half-way leaves nothing running for long.
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::atol(argv[1]) : 60;
    static const char kReady[] = "ready\n";
    if (write(STDOUT_FILENO, kReady, sizeof kReady - 1) < 0)
        return 1;
    close(STDOUT_FILENO);
    for (long i = 0; i < seconds * 10; ++i)
        usleep(100000);
    return 0;
}
