// A library that the stand-in plug-in module variant with a dependency needs, shipped beside the
// module and found through the module's RPATH of $ORIGIN. It answers the name the loader gave its
// own file, so that a test sees which copy was used.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) const char* QvxStandinDependencyAnswer() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&QvxStandinDependencyAnswer), &info) && info.dli_fname)
        return info.dli_fname;
    return "unknown";
}

#ifdef QV_STANDIN_PLANTED
// The same library as another user would plant it where a module searches for its libraries: its
// constructor notes that it ran in the file the stand-in modules note their loads in.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

__attribute__((constructor)) static void NotePlantedLibraryRan() {
    const char* path = std::getenv("QV_IDSDK_STANDIN_LOADED");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char kLine[] = "planted library ran\n";
        ssize_t ignored = ::write(fd, kLine, std::strlen(kLine));
        (void)ignored;
        ::close(fd);
    }
}
#endif
