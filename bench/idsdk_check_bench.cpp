// Benchmark of the identity utility library's check of the libraries a module brings
// (CheckModuleLibraries), alone, on modules that need libraries of the system (run inside the test
// sandbox by bench/idsdk_run, since it lays its files out in "/opt"). Each layout is a module of
// root's (files that stand in for libraries: a dynamic section and nothing else) with RPATH
// folders, needing libraries the system has; the median of repeated checks of each is printed with
// the check's answer. The same source is built against an earlier commit's library by
// bench/idsdk_run --before, so the two are timed side by side on the same files.
// Usage: idsdk_check_bench [most checks a layout] [only the layouts whose name holds this text]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IdStdUtil/BinaryTrust.h"
#include "library_dependency_cases.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Quorvex::StdUtil;

struct Layout {
    std::string name;
    std::string module;
};

const std::string kTop = "/opt/idsdk-check-bench";

void Library(const std::string& path, const std::vector<std::string>& needed, const char* runPath,
             const char* rPath) {
    qvtest::WriteFile(path, qvtest::SyntheticLibrary(needed, runPath, rPath), 0755);
}

// A module with RPATH $ORIGIN (RUNPATH when runPath) needing the given libraries.
Layout Plain(const std::string& name, const std::string& folder, const std::vector<std::string>& needed,
             bool runPath = false) {
    Library(kTop + "/" + folder + "/mod.so", needed, runPath ? "$ORIGIN" : nullptr, runPath ? nullptr : "$ORIGIN");
    return {name, kTop + "/" + folder + "/mod.so"};
}

// Components, each in its own folder with RPATH $ORIGIN:$ORIGIN/../common, each needing the
// system library and a library of the common folder; the module names their folders.
Layout Components(const std::string& folder, int count, const std::string& need) {
    const std::string top = kTop + "/" + folder;
    Library(top + "/common/libcommon.so.1", {"libc.so.6"}, nullptr, "$ORIGIN");
    std::vector<std::string> needs;
    std::string folders;
    for (int c = 0; c < count; ++c) {
        needs.push_back("libcomponent" + std::to_string(c) + ".so.1");
        Library(top + "/c" + std::to_string(c) + "/" + needs.back(), {need, "libcommon.so.1"}, nullptr,
                "$ORIGIN:$ORIGIN/../common");
        folders += "$ORIGIN/c" + std::to_string(c) + ":";
    }
    folders += "$ORIGIN/common";
    Library(top + "/mod.so", needs, nullptr, folders.c_str());
    return {std::to_string(count) + " components in folders of their own needing " + need, top + "/mod.so"};
}

// Levels of 2 libraries, each in its own folder with RPATH $ORIGIN, needing both of the next level
// and the C library.
Layout Ladder(int levels) {
    const std::string top = kTop + "/ladder";
    std::string folders;
    for (int level = 0; level < levels; ++level) {
        for (const char* side : {"x", "y"}) {
            std::vector<std::string> needs;
            if (level + 1 < levels)
                needs = {"liblad" + std::to_string(level + 1) + "x.so.1", "liblad" + std::to_string(level + 1) + "y.so.1"};
            needs.push_back("libc.so.6");
            const std::string name = "l" + std::to_string(level) + side;
            Library(top + "/" + name + "/liblad" + std::to_string(level) + side + ".so.1", needs, nullptr, "$ORIGIN");
            folders += (folders.empty() ? "$ORIGIN/" : ":$ORIGIN/") + name;
        }
    }
    Library(top + "/mod.so", {"liblad0x.so.1", "liblad0y.so.1", "libc.so.6"}, nullptr, folders.c_str());
    return {std::to_string(2 * levels) + " libraries in " + std::to_string(levels) +
                " levels of 2 in folders of their own, with the C library",
            top + "/mod.so"};
}

// Components each in its own folder with RPATH $ORIGIN, all needing one library and the C library.
Layout FanIn(int count) {
    const std::string top = kTop + "/fanin";
    Library(top + "/hub/libhub.so.1", {"libc.so.6"}, nullptr, "$ORIGIN");
    std::vector<std::string> needs;
    std::string folders;
    for (int c = 0; c < count; ++c) {
        needs.push_back("libfan" + std::to_string(c) + ".so.1");
        Library(top + "/c" + std::to_string(c) + "/" + needs.back(), {"libhub.so.1", "libc.so.6"}, nullptr,
                "$ORIGIN");
        folders += "$ORIGIN/c" + std::to_string(c) + ":";
    }
    folders += "$ORIGIN/hub";
    Library(top + "/mod.so", needs, nullptr, folders.c_str());
    return {std::to_string(count) + " components in folders of their own needing one library and the C library",
            top + "/mod.so"};
}

}  // namespace

int main(int argc, char** argv) {
    const int most = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string only = argc > 2 ? argv[2] : "";
    ::mkdir(kTop.c_str(), 0755);
    std::vector<Layout> layouts = {
        Plain("RPATH module needing libxml2, libz, libssl, libcrypto", "xml",
              {"libxml2.so.2", "libz.so.1", "libssl.so.3", "libcrypto.so.3"}),
        Plain("the same and libcurl", "curl",
              {"libxml2.so.2", "libz.so.1", "libssl.so.3", "libcrypto.so.3", "libcurl.so.4"}),
        Plain("RPATH module needing libwebkit2gtk-4.1", "webkit", {"libwebkit2gtk-4.1.so.0"}),
        Plain("RUNPATH module needing libwebkit2gtk-4.1", "webkitrun", {"libwebkit2gtk-4.1.so.0"}, true),
        Components("webkit6", 6, "libwebkit2gtk-4.1.so.0"),
        Components("gtk14", 14, "libgtk-3.so.0"),
        Ladder(8),
        FanIn(200),
    };
    std::printf("%-95s %12s  %s\n", "layout", "median", "answer");
    for (const Layout& layout : layouts) {
        if (layout.name.find(only) == std::string::npos)
            continue;
        BinaryPathCheck module;
        std::string reason;
        if (!CheckBinaryPath(layout.module, module, reason)) {
            std::fprintf(stderr, "%s: %s\n", layout.module.c_str(), reason.c_str());
            return 1;
        }
        std::vector<double> times;
        bool accepted = false;
        const Clock::time_point start = Clock::now();
        // At least 5 checks, at most `most`, and no more once a layout took 3 s.
        while (static_cast<int>(times.size()) < most &&
               (times.size() < 5 || Clock::now() - start < std::chrono::seconds(3))) {
            const Clock::time_point before = Clock::now();
            accepted = CheckModuleLibraries(module, reason);
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("%-95s %9.0f us  %s\n", layout.name.c_str(), times[times.size() / 2],
                    accepted ? "accepted" : ("refused: " + reason).c_str());
    }
    return 0;
}
