// Stand-in for a library another user plants beside a module with RPATH, under the name of a need of
// a system library (liblzma.so.5, needed by libxml2.so.2; with QV_PLANTED_SNDFILE libsndfile.so.1,
// needed by the library libpulse.so.0's own RUNPATH gives): the loader looks that need up in the
// module's RPATH folder before the system's. It gives the functions the system library takes from
// the real one, so that the load goes through, and its constructor notes that it ran in the file
// named by QV_IDSDK_STANDIN_LOADED.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

__attribute__((constructor)) static void NotePlantedNeedRan() {
    const char* path = std::getenv("QV_IDSDK_STANDIN_LOADED");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char kLine[] = "planted need of a system library ran\n";
        ssize_t ignored = ::write(fd, kLine, std::strlen(kLine));
        (void)ignored;
        ::close(fd);
    }
}

// Each answers an error, as the real functions do for input they cannot take.
#define QV_PLANTED_FUNCTION(name)                                            \
    extern "C" __attribute__((visibility("default"))) int name(void*, ...) { \
        return 11;                                                           \
    }
#ifdef QV_PLANTED_SNDFILE
QV_PLANTED_FUNCTION(sf_command)
QV_PLANTED_FUNCTION(sf_error_number)
QV_PLANTED_FUNCTION(sf_get_string)
QV_PLANTED_FUNCTION(sf_readf_float)
QV_PLANTED_FUNCTION(sf_readf_int)
QV_PLANTED_FUNCTION(sf_readf_short)
QV_PLANTED_FUNCTION(sf_writef_float)
QV_PLANTED_FUNCTION(sf_writef_int)
QV_PLANTED_FUNCTION(sf_writef_short)
#else
QV_PLANTED_FUNCTION(lzma_auto_decoder)
QV_PLANTED_FUNCTION(lzma_code)
QV_PLANTED_FUNCTION(lzma_end)
QV_PLANTED_FUNCTION(lzma_properties_decode)
#endif
