// Stand-in for a library an attacker slips into the identity SDK's place: its constructor appends
// a line to the file named by QV_CONSTRUCTOR_MARKER as soon as anything loads it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void MarkLoaded() {
    const char* path = std::getenv("QV_CONSTRUCTOR_MARKER");
    if (path == nullptr) {
        return;
    }
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, "ran\n", 4);
        (void)ignored;
        ::close(fd);
    }
}

extern "C" __attribute__((visibility("default"))) int idsdk_init(void) {
    return 1000;
}
