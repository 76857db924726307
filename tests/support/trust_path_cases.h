// One table of paths for every whole-path trust check of the system (the identity utility
// library's and the wrapper plug-in's): each check must give every path the answer the table
// gives, so the two agree on all of them. LayOutTrustPathCases builds the files, folders and links
// below a folder of root's (mode 0755) that only root can change all the way up, and returns the
// paths with their answers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace qvtest {

// One row of the table: name describes the case, path is handed to the check unchanged and
// accepted is the answer each check must give.
struct TrustPathCase {
    std::string name;
    std::string path;
    bool accepted;
};

inline std::vector<TrustPathCase> LayOutTrustPathCases(const std::string& base) {
    // kOther and kOtherGroup are an owner and a group other than root's, used for the entries
    // whose owner or group differs from root.
    constexpr uid_t kOther = 4321;
    constexpr gid_t kOtherGroup = 1234;
    // mkdir's mode is cut by the umask, so the folder is made 0700 and then given its owner, its
    // group and finally its exact mode, sticky bit included, by chmod.
    auto folder = [&](const std::string& name, mode_t mode, uid_t owner, gid_t group) {
        const std::string path = base + "/" + name;
        ::mkdir(path.c_str(), 0700);
        ::chown(path.c_str(), owner, group);
        ::chmod(path.c_str(), mode);
    };
    auto file = [&](const std::string& name, mode_t mode, uid_t owner) {
        const std::string path = base + "/" + name;
        // WriteFile sets mode, then the owner changes, with group 0 for root's files and
        // kOtherGroup for others. chmod runs again so the mode holds after the owner change.
        WriteFile(path,
                  "\x7f"
                  "ELF stand-in",
                  mode);
        ::chown(path.c_str(), owner, owner == 0 ? 0 : kOtherGroup);
        ::chmod(path.c_str(), mode);
    };
    // lchown changes the link itself, not its target. A link's owner decides the case in a sticky
    // folder, where their-link.so is refused and my-link.so accepted, but not in root's folder,
    // where others-link.so is accepted.
    auto link = [&](const std::string& name, const std::string& target, uid_t owner) {
        const std::string path = base + "/" + name;
        ::symlink(target.c_str(), path.c_str());
        ::lchown(path.c_str(), owner, owner == 0 ? 0 : kOtherGroup);
    };
    // Folders: sub is root's 0755 and gwdir lets its group write. owdir belongs to another user.
    // sticky is writable by all with the sticky bit set, and theirs inside it belongs to another
    // user.
    folder("sub", 0755, 0, 0);
    folder("gwdir", 0775, 0, kOtherGroup);
    folder("owdir", 0755, kOther, kOtherGroup);
    folder("sticky", 01777, 0, 0);
    folder("sticky/theirs", 0755, kOther, kOtherGroup);
    // good.so is root's 0755 file that the plain cases reach; each other file differs from it in
    // the folder it lies in, a write bit for group or others, or its owner.
    file("good.so", 0755, 0);
    file("gwdir/in-gw.so", 0755, 0);
    file("sticky/mine.so", 0644, 0);
    file("sticky/their.so", 0644, kOther);
    file("group-writable.so", 0775, 0);
    file("world-writable.so", 0757, 0);
    file("others.so", 0755, kOther);
    ::mkfifo((base + "/fifo.so").c_str(), 0644);
    link("link.so", "good.so", 0);
    link("absolute-link.so", base + "/good.so", 0);
    // The target ends in a slash, so resolving it asks for good.so as a folder, which fails on a
    // regular file.
    link("link-slash.so", "good.so/", 0);
    link("sub-link", "sub", 0);
    link("loop-a.so", "loop-b.so", 0);
    link("loop-b.so", "loop-a.so", 0);
    link("sticky/their-link.so", base + "/good.so", kOther);
    link("sticky/my-link.so", base + "/good.so", 0);
    // A relative target is resolved from the link's own folder, so this leads from sub into gwdir.
    link("sub/to-gw.so", "../gwdir/in-gw.so", 0);
    link("others-link.so", "good.so", kOther);

    const std::string b = base;
    // A folder passed through counts even when .. leaves it again: /gwdir/../good.so is refused
    // although it ends at good.so, while /sticky/../good.so is accepted because sticky is root's.
    // At the root, .. stays at the root, so /../.. before base changes nothing.
    std::vector<TrustPathCase> cases = {
        {"the file", b + "/good.so", true},
        {"dot steps and doubled slashes", b + "/./sub/..//good.so", true},
        {"up from the root stays at the root", "/../.." + b + "/good.so", true},
        {"a folder left again by ..", b + "/sub/../good.so", true},
        {"a group-writable folder left again by ..", b + "/gwdir/../good.so", false},
        {"another user's folder left again by ..", b + "/owdir/../good.so", false},
        {"a sticky folder left again by ..", b + "/sticky/../good.so", true},
        {"another user's folder in a sticky folder left again by ..", b + "/sticky/theirs/../../good.so",
         false},
        {"a trailing slash after the file", b + "/good.so/", false},
        {"a trailing /. after the file", b + "/good.so/.", false},
        {"a trailing /.. after the file", b + "/good.so/..", false},
        {"the file used as a folder", b + "/good.so/x.so", false},
        {"a link to the file", b + "/link.so", true},
        {"an absolute link to the file", b + "/absolute-link.so", true},
        {"a link whose target ends in a slash", b + "/link-slash.so", false},
        {"a link to a folder, then the file", b + "/sub-link/../good.so", true},
        {"links in a circle", b + "/loop-a.so", false},
        {"a file in a group-writable folder", b + "/gwdir/in-gw.so", false},
        {"a link leading into a group-writable folder", b + "/sub/to-gw.so", false},
        {"root's file in a sticky folder", b + "/sticky/mine.so", true},
        {"another user's file in a sticky folder", b + "/sticky/their.so", false},
        {"another user's link in a sticky folder", b + "/sticky/their-link.so", false},
        {"root's link in a sticky folder", b + "/sticky/my-link.so", true},
        {"another user's link in root's folder", b + "/others-link.so", true},
        {"a group-writable file", b + "/group-writable.so", false},
        {"a world-writable file", b + "/world-writable.so", false},
        {"another user's file", b + "/others.so", false},
        {"a FIFO", b + "/fifo.so", false},
        {"a missing file", b + "/missing.so", false},
        {"a folder", b + "/sub", false},
        {"a folder with a trailing slash", b + "/sub/", false},
        {"the root", "/", false},
        {"a relative path", "good.so", false},
        {"an empty path", "", false},
        {"a zero byte inside the name", b + "/good.so" + std::string(1, '\0') + "x", false},
    };
    return cases;
}

}  // namespace qvtest
