// The wrapper plug-in's check of the libraries a module brings (CheckTrustedLibrary, then
// CheckLibraryDependencies), timed on modules that need the system's libraries: bench/
// identitywrapper_check_run builds this program against the plug-in's check of this tree and of
// earlier ones, lays the modules out once and times every build on the same files.
//
//   identitywrapper_check layout BASE    lays the modules out below BASE (root's), prints
//                                        "name<TAB>module" a line
//   identitywrapper_check time MODULE N  checks the module N times; prints the answer, the median
//                                        wall time and the mean CPU time of one check in µs
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TrustedLibrary.h"
#include "library_dependency_cases.h"

namespace {

using Quorvex::WEXADesktopSDK::CheckLibraryDependencies;
using Quorvex::WEXADesktopSDK::CheckTrustedLibrary;
using Quorvex::WEXADesktopSDK::TrustedLibraryFile;

void Put(const std::string& path, const std::vector<std::string>& needs, const char* runPath,
         const char* rPath) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string bytes = qvtest::SyntheticLibrary(needs, runPath, rPath);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0755);
}

// Components, each in its own folder with RPATH $ORIGIN:$ORIGIN/../common, each needing the system
// library and a common library that needs the C library; the module names their folders.
std::string Components(const std::string& top, int count, const std::string& system) {
    Put(top + "/common/libcommon.so.1", {"libc.so.6"}, nullptr, "$ORIGIN");
    std::vector<std::string> needs;
    std::string folders;
    for (int c = 0; c < count; ++c) {
        const std::string name = "c" + std::to_string(c);
        needs.push_back("libcomponent" + std::to_string(c) + ".so.1");
        Put(top + "/" + name + "/" + needs.back(), {system, "libcommon.so.1", "libc.so.6"}, nullptr,
            "$ORIGIN:$ORIGIN/../common");
        folders += "$ORIGIN/" + name + ":";
    }
    folders += "$ORIGIN/common";
    needs.push_back("libc.so.6");
    Put(top + "/mod.so", needs, nullptr, folders.c_str());
    return top + "/mod.so";
}

int Layout(const std::string& base) {
    struct Module {
        const char* name;
        std::vector<std::string> needs;
        const char* runPath;
        const char* rPath;
    };
    const Module modules[] = {
        {"rpath-xml2-z-ssl-crypto",
         {"libxml2.so.2", "libz.so.1", "libssl.so.3", "libcrypto.so.3", "libc.so.6"},
         nullptr,
         "$ORIGIN"},
        {"rpath-xml2-z-ssl-crypto-curl",
         {"libxml2.so.2", "libz.so.1", "libssl.so.3", "libcrypto.so.3", "libcurl.so.4", "libc.so.6"},
         nullptr,
         "$ORIGIN"},
        {"rpath-webkit2gtk", {"libwebkit2gtk-4.1.so.0", "libc.so.6"}, nullptr, "$ORIGIN"},
        {"runpath-gtk3", {"libgtk-3.so.0", "libc.so.6"}, "$ORIGIN", nullptr},
        {"runpath-curl", {"libcurl.so.4", "libc.so.6"}, "$ORIGIN", nullptr},
    };
    for (const Module& module : modules) {
        const std::string path = base + "/" + module.name + "/mod.so";
        Put(path, module.needs, module.runPath, module.rPath);
        std::printf("%s\t%s\n", module.name, path.c_str());
    }
    std::printf("%s\t%s\n", "rpath-6-components-webkit2gtk",
                Components(base + "/components6", 6, "libwebkit2gtk-4.1.so.0").c_str());
    std::printf("%s\t%s\n", "rpath-14-components-gtk3",
                Components(base + "/components14", 14, "libgtk-3.so.0").c_str());
    return 0;
}

double CpuMicroseconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

int Time(const std::string& module, int rounds) {
    std::vector<double> wall;
    std::string answer;
    const double cpuStart = CpuMicroseconds();
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        TrustedLibraryFile file;
        std::string reason;
        const bool accepted =
            CheckTrustedLibrary(module, &file, &reason) && CheckLibraryDependencies(file, &reason);
        wall.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        answer = accepted ? "accepted" : "refused: " + reason;
    }
    const double cpu = (CpuMicroseconds() - cpuStart) / rounds;
    std::sort(wall.begin(), wall.end());
    std::printf("%s\t%.1f\t%.1f\n", answer.c_str(), wall[wall.size() / 2], cpu);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "layout" && argc == 3) {
        return Layout(argv[2]);
    }
    if (mode == "time" && argc == 4) {
        return Time(argv[2], std::max(1, std::atoi(argv[3])));
    }
    std::fprintf(stderr, "usage: %s layout BASE | time MODULE N\n", argv[0]);
    return 2;
}
