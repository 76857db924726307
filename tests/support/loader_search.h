// What the system's loader itself searches and maps for a library: "ld.so --list" with
// LD_DEBUG=libs maps the library and the libraries it needs, as a load would, and reports every
// file it tries and every object it maps, without running any of their code. Used to hold the
// library checks to the loader: a check must accept exactly the layouts in which nothing the
// loader searches or maps outside the system's own folders could be changed by anyone but root,
// on any of several processors (the loader's choice of sub-folders depends on the processor: its
// instruction set level and its platform name). Other processors are this one with capabilities
// masked through GLIBC_TUNABLES, and models run by "qemu-x86_64 -cpu" (Debian's qemu-user).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace qvtest {

struct LoaderSearch {
    bool finished = false;            // the loader ended of itself (it found everything or not)
    std::vector<std::string> tried;   // every file name the loader tried, in its order
    std::vector<std::string> mapped;  // every library it mapped (the one asked about first)
};

// A processor the loader is asked to choose for.
struct LoaderMachine {
    std::string name;
    std::string cpuModel;  // run under "qemu-x86_64 -cpu cpuModel"; empty: natively
    std::string tunables;  // GLIBC_TUNABLES for the loader; empty: none
};

// This processor; without AVX-512 (no x86-64-v4); without AVX2 as well (x86-64-v2 only); an Intel
// processor from Haswell on (platform "haswell", x86-64-v3); one without AVX2 (platform "x86_64").
inline std::vector<LoaderMachine> LoaderMachines() {
    return {{"this processor", "", ""},
            {"this processor without AVX-512", "", "glibc.cpu.hwcaps=-AVX512F"},
            {"this processor without AVX-512 and AVX2", "", "glibc.cpu.hwcaps=-AVX512F,-AVX2"},
            {"Haswell (qemu-x86_64)", "Haswell", ""},
            {"Nehalem (qemu-x86_64)", "Nehalem", ""}};
}

// The emulator that runs the loader for another processor model: the path of qemu-x86_64 on PATH
// (or the usual folders), empty when there is none.
inline std::string EmulatorPath() {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/bin:/bin:/usr/local/bin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/qemu-x86_64";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs the loader with the given arguments for the given processor, with LD_DEBUG=libs (for the
// loader only, never for the emulator itself) and nothing else of the caller's that steers it.
inline ChildResult RunLoader(const LoaderMachine& machine, const std::vector<std::string>& arguments,
                             const std::string& workingFolder, std::string& why) {
    ChildOptions options;
    options.workingDir = workingFolder;
    for (const char* name : {"LD_DEBUG", "LD_LIBRARY_PATH", "LD_PRELOAD", "LD_AUDIT", "GLIBC_TUNABLES"})
        options.env[name] = std::nullopt;
    if (!machine.cpuModel.empty()) {
        const std::string emulator = EmulatorPath();
        if (emulator.empty()) {
            why =
                "qemu-x86_64 is not installed (Debian's qemu-user, see scripts/install-deps): the loader "
                "cannot be asked about " +
                machine.name;
            return ChildResult();
        }
        options.argv = {emulator, "-cpu", machine.cpuModel, "-E", "LD_DEBUG=libs"};
        if (!machine.tunables.empty())
            options.argv.insert(options.argv.end(), {"-E", "GLIBC_TUNABLES=" + machine.tunables});
    } else {
        options.env["LD_DEBUG"] = std::string("libs");
        if (!machine.tunables.empty())
            options.env["GLIBC_TUNABLES"] = machine.tunables;
    }
    options.argv.push_back("/lib64/ld-linux-x86-64.so.2");
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.timeout = std::chrono::seconds(60);
    ChildResult result = RunChild(options);
    if (!result.exited)
        why = "the loader did not finish for " + machine.name + ": " + result.err;
    return result;
}

// What the loader says of the sub-folders it searches on the given processor ("ld.so --help").
inline std::string LoaderHelp(const LoaderMachine& machine, std::string& why) {
    const ChildResult result = RunLoader(machine, {"--help"}, "/", why);
    return result.exited && result.exitCode == 0 ? result.out : "";
}

// The loader runs in the working folder given, so that what a relative name leads to shows.
inline LoaderSearch AskLoader(const std::string& library, const std::string& workingFolder,
                              const LoaderMachine& machine, std::string& why) {
    const ChildResult result = RunLoader(machine, {"--list", library}, workingFolder, why);
    LoaderSearch search;
    search.finished = result.exited;
    search.mapped.push_back(library);
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
        const size_t at = line.find("trying file=");
        if (at != std::string::npos)
            search.tried.push_back(line.substr(at + 12));
        // A needed name with a slash is opened as it stands, without a search.
        const size_t file = line.find("file=");
        const size_t needed = line.find(";  needed by ");
        if (at == std::string::npos && file != std::string::npos && needed != std::string::npos) {
            const std::string name = line.substr(file + 5, line.rfind(" [", needed) - file - 5);
            if (name.find('/') != std::string::npos)
                search.tried.push_back(name);
        }
    }
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        const size_t arrow = line.find(" => ");
        const size_t open = line.rfind(" (");
        if (arrow != std::string::npos && open != std::string::npos && open > arrow)
            search.mapped.push_back(line.substr(arrow + 4, open - arrow - 4));
        // A library needed by its path is listed by that path alone.
        else if (arrow == std::string::npos && line.size() > 1 && line[0] == '\t' &&
                 open != std::string::npos && line.substr(1, open - 1).find('/') != std::string::npos)
            search.mapped.push_back(line.substr(1, open - 1));
    }
    return search;
}

// The loader's search on this processor.
inline LoaderSearch AskLoader(const std::string& library, const std::string& workingFolder) {
    std::string why;
    return AskLoader(library, workingFolder, LoaderMachines().front(), why);
}

// Whether each processor of LoaderMachines() is what the loader takes it for: the masks and models
// change the sub-folders it searches as intended ("ld.so --help" lists them). Empty when they do,
// else what is amiss; the tests that hold a check to the loader stop on it.
inline std::string LoaderMachinesNotReady() {
    struct Expected {
        const char* searched;
        const char* notSearched;
    };
    const Expected expected[] = {
        {"x86-64-v2 (supported, searched)", ""},
        {"x86-64-v3 (supported, searched)", "x86-64-v4 (supported, searched)"},
        {"x86-64-v2 (supported, searched)", "x86-64-v3 (supported, searched)"},
        {"haswell (AT_PLATFORM; supported, searched)", "x86-64-v4 (supported, searched)"},
        {"x86_64 (AT_PLATFORM; supported, searched)", "x86-64-v3 (supported, searched)"},
    };
    const std::vector<LoaderMachine> machines = LoaderMachines();
    for (size_t i = 0; i < machines.size(); ++i) {
        std::string why;
        const std::string help = LoaderHelp(machines[i], why);
        if (help.empty())
            return why.empty() ? "ld.so --help failed for " + machines[i].name : why;
        if (help.find(expected[i].searched) == std::string::npos ||
            (*expected[i].notSearched != '\0' && help.find(expected[i].notSearched) != std::string::npos))
            return "the loader does not search as expected for " + machines[i].name + ":\n" + help;
    }
    return "";
}

// Whether only root can change what the loader found at path or would find there: every folder
// from "/" down is root's and not writable by group or others unless sticky, and the file (a
// mapped library), or the folder searched (for a file tried: not even sticky, and when missing,
// the nearest folder that exists), is root's and not writable by group or others. A relative name
// depends on the working folder.
inline bool OnlyRootCanChange(const std::string& path, bool searchedFolder, std::string& why) {
    if (path.empty() || path[0] != '/') {
        why = path + " depends on the working folder";
        return false;
    }
    auto closed = [](const struct stat& status) { return status.st_uid == 0 && (status.st_mode & 022) == 0; };
    std::string walked;
    size_t start = 1;
    struct stat status {};
    ::stat("/", &status);
    while (true) {
        const size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string next = path.substr(0, last ? path.size() : slash);
        struct stat below {};
        const bool exists = ::stat(next.c_str(), &below) == 0;
        // The folder that holds next: the one a search adds to when next is the file tried.
        const bool searched = searchedFolder && (last || !exists);
        if (!(closed(status) || (!searched && status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0))) {
            why = (walked.empty() ? "/" : walked) + " may be changed by another user";
            return false;
        }
        if (!exists)
            return true;  // nothing there, in a folder only root may add to
        if (last) {
            if (!searchedFolder && !closed(below)) {
                why = next + " may be changed by another user";
                return false;
            }
            return true;
        }
        walked = next;
        status = below;
        start = slash + 1;
    }
}

// Whether the loader searches and maps only what root alone can change, leaving the system's own
// folders aside (below is the folder the layouts lie in; the loader runs in workingFolder), on one
// processor.
inline bool LoaderTakesOnlyRootsFiles(const std::string& library, const std::string& below,
                                      const std::string& workingFolder, const LoaderMachine& machine,
                                      std::string& why) {
    const LoaderSearch search = AskLoader(library, workingFolder, machine, why);
    if (!search.finished) {
        if (why.empty())
            why = "the loader did not finish for " + machine.name;
        return false;
    }
    auto ours = [&below](const std::string& path) {
        return path.empty() || path[0] != '/' || path.compare(0, below.size() + 1, below + "/") == 0;
    };
    for (const std::string& tried : search.tried) {
        if (ours(tried) && !OnlyRootCanChange(tried, true, why)) {
            why = machine.name + ": " + why;
            return false;
        }
    }
    for (const std::string& mapped : search.mapped) {
        if (ours(mapped) && !OnlyRootCanChange(mapped, false, why)) {
            why = machine.name + ": " + why;
            return false;
        }
    }
    return true;
}

// The same on every processor of LoaderMachines(): a layout is safe only when it is on each.
inline bool LoaderTakesOnlyRootsFiles(const std::string& library, const std::string& below,
                                      const std::string& workingFolder, std::string& why) {
    for (const LoaderMachine& machine : LoaderMachines()) {
        if (!LoaderTakesOnlyRootsFiles(library, below, workingFolder, machine, why))
            return false;
    }
    return true;
}

}  // namespace qvtest
