// qvsandbox COMMAND [ARGS...]: runs a command in the test sandbox (private mount namespace with
// tmpfs over the fixed system folders and a fresh HOME). Used by the demo and by hand.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sandbox.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvsandbox COMMAND [ARGS...]\n");
        return 2;
    }
    qvtest::EnterSandbox(argc, argv);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "qvsandbox: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
