// Stand-in for the desktop SDK's client service: a process whose program file is named
// "WEXAClientService". It writes "ready" and a line end on standard output once it runs, then waits
// until it is killed, or at most the number of seconds in its first argument (default 60), so that
// a test that fails half-way leaves nothing running for long. With "non-dumpable" as its second
// argument it first makes itself non-dumpable, as a program started with file capabilities is:
// only a process that may trace it reads its program link and memory map then.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::atol(argv[1]) : 60;
    if (argc > 2 && std::strcmp(argv[2], "non-dumpable") == 0 && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return 1;
    static const char kReady[] = "ready\n";
    if (write(STDOUT_FILENO, kReady, sizeof kReady - 1) < 0)
        return 1;
    close(STDOUT_FILENO);
    for (long i = 0; i < seconds * 10; ++i)
        usleep(100000);
    return 0;
}
