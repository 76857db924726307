// Stand-in for the distribution's lsb_release program.
//
// Called with exactly one argument, "-r", it prints "Release:", a tab, QV_LSB_RELEASE and a line
// feed, and exits with 0. Without QV_LSB_RELEASE, or with any other arguments, it prints nothing
// and exits with 1, as on a machine without the information.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* release = std::getenv("QV_LSB_RELEASE");
    if (release == nullptr || argc != 2 || std::strcmp(argv[1], "-r") != 0) {
        return 1;
    }
    std::printf("Release:\t%s\n", release);
    return 0;
}
