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
