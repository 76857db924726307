// What the system's loader itself searches and maps for a library: "ld.so --list" with
// LD_DEBUG=libs maps the library and the libraries it needs, as a load would, and reports every
// file it tries and every object it maps, without running any of their code. Used to hold the
// library checks to the loader: a check must accept exactly the layouts in which nothing the
// loader searches or maps outside the system's own folders could be changed by anyone but root.
#pragma once

#include <sys/stat.h>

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

// The loader runs in the working folder given, so that what a relative name leads to shows.
inline LoaderSearch AskLoader(const std::string& library, const std::string& workingFolder) {
    ChildOptions options;
    options.workingDir = workingFolder;
    options.argv = {"/lib64/ld-linux-x86-64.so.2", "--list", library};
    options.env["LD_DEBUG"] = std::string("libs");
    options.env["LD_LIBRARY_PATH"] = std::nullopt;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.timeout = std::chrono::seconds(60);
    const ChildResult result = RunChild(options);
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
// folders aside (below is the folder the layouts lie in; the loader runs in workingFolder).
inline bool LoaderTakesOnlyRootsFiles(const std::string& library, const std::string& below,
                                      const std::string& workingFolder, std::string& why) {
    const LoaderSearch search = AskLoader(library, workingFolder);
    if (!search.finished) {
        why = "the loader did not finish";
        return false;
    }
    auto ours = [&below](const std::string& path) {
        return path.empty() || path[0] != '/' || path.compare(0, below.size() + 1, below + "/") == 0;
    };
    for (const std::string& tried : search.tried) {
        if (ours(tried) && !OnlyRootCanChange(tried, true, why))
            return false;
    }
    for (const std::string& mapped : search.mapped) {
        if (ours(mapped) && !OnlyRootCanChange(mapped, false, why))
            return false;
    }
    return true;
}

}  // namespace qvtest
