// The rule every library passes before the plug-in (or its host side) loads it: nobody but root
// and the effective user can change anything on its path, so what is checked is what gets loaded.
//
// The file is a regular file owned by root or the effective user and writable by neither group
// nor others. Every folder from "/" down to it, through every link on the way, is owned by root
// or the effective user and writable by neither group nor others; a folder others may write is
// allowed only when it is sticky and the entry the path goes through in it (folder, file or link)
// is owned by root or the effective user, since nobody else can then rename or remove that entry.
// The library is then loaded by its real path, so that its name, $ORIGIN and dladdr are its own,
// and the loaded object is confirmed to be the checked file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Quorvex {
namespace WEXADesktopSDK {

struct TrustedLibraryFile {
    std::string realPath;
    dev_t device = 0;  // as stat() gives it
    ino_t inode = 0;
    // As the kernel lists the file in /proc/self/maps once mapped, which is how a loaded object is
    // known (on btrfs and on overlays across filesystems it differs from stat()'s); set by
    // LoadTrustedLibrary before it loads the file.
    dev_t mappedDevice = 0;
    ino_t mappedInode = 0;
};

// Checks the absolute path under the rule above, following links itself. True with the real path
// and the file's identity; otherwise false, with the reason in words that follow "The file ".
bool CheckTrustedLibrary(const std::string& path, TrustedLibraryFile* file, std::string* reason);

// What one check of the libraries a file brings did: a measure of its cost, which keeps in
// proportion to the distinct libraries and folders of the layout.
struct LibraryCheckCounts {
    size_t objectsRead = 0;  // dynamic sections read (each file once)
    // Objects checked: each of the module's side once for each $ORIGIN and inherited folders, each
    // library of the system's once.
    size_t objectsChecked = 0;
    size_t foldersHeld = 0;  // searched folders and sub-folders listed (each folder once)
};

// Checks what the system's loader would open for the checked file when it is loaded by its real
// path: every folder its RUNPATH (or its RPATH, with the RPATH of the objects that led to it)
// names, with $ORIGIN expanded, and every library the loader may take from those folders on any
// x86-64 processor, and likewise the libraries those libraries take from their own folders. Under
// each such folder the loader may search, depending on the processor and the version of the C
// library, every folder directly under "glibc-hwcaps" and every path made of "tls", "x86_64",
// "haswell", "xeon_phi" and "avx512_1" (each once, "x86_64" twice, in any order): each that exists
// counts as a searched folder. A searched folder must pass the rule above and be writable by
// neither group nor others even when sticky; "glibc-hwcaps" may be sticky and open to others only
// when every entry in it is root's or the effective user's and every level the loader knows is
// there. A missing searched folder counts when the folder that would hold it is such a folder, and
// so does one this process may not search, or a path that runs into something other than a folder,
// inside a folder of root or the effective user: the loader passes over them. The search for a
// needed name ends at the first folder holding a library of the name directly in it that the loader
// can take (of this process's kind); every library of the name found on the way, in that folder's
// sub-folders and in every earlier folder's, must pass the rule above. A name found in none of the
// folders is the system's: the loader takes it from its cache or its default folders, and it is not
// held to the rule; but while RPATH folders are passed on to it (it was reached from an object whose
// search carries RPATH folders), the loader looks its needs up in those folders first when it has no
// RUNPATH, and so on down what it brings. Such a library is one object for the whole check (for each
// folder it is reached in, its $ORIGIN), whatever road reaches it: it is read from where the loader
// takes it (its dynamic section only), and what it needs is found once, through its own RUNPATH or
// RPATH as the loader follows them (its folders, and a need it names by a path, are the system's and
// not held to the rule), then the cache and the default folders; the RPATH folders of the system's
// libraries that led to one without RUNPATH are searched for its needs first, as the loader does. What depends on the RPATH folders passed on is only where each name it (or a
// library it brings that has no RUNPATH) looks up there is first found: looked up once for each name
// and folder, every library found there held to the rule and followed as the module's own. A
// relative or empty folder (the working folder), one named by $LIB or $PLATFORM and a needed name
// with a relative path are refused in the file and the libraries of its side. Each searched folder
// is opened once for the whole check, known by its device and inode whatever text names it; an
// object of the module's side is checked again only for an $ORIGIN or inherited RPATH folders it
// was not checked with, so a graph with cycles ends. At most 1,024 objects (a file of the module's
// side from each folder it is found in, a system library likewise), 1,024 folders held and 16,384
// checks of an object of the module's side are taken. The loader's cache is mapped and
// indexed by name once a check; what a system library names is remembered by the process from one
// check to the next while the file keeps its device, inode, size and times. The reason follows "The file "; counts, when given, tell what the
// check did.
bool CheckLibraryDependencies(const TrustedLibraryFile& file, std::string* reason,
                              LibraryCheckCounts* counts = nullptr);

// Whether the object behind the handle was mapped from the checked file (by the device and inode
// the kernel lists for its mapping, compared with the checked file's mappedDevice and mappedInode),
// or is one this process checked and accepted before. The loader
// answers with an object it already holds when the name matches, without opening the file again.
bool IsCheckedLibrary(void* handle, const TrustedLibraryFile& checked, std::string* problem);

// Checks the file and its libraries, loads it by the real path (lazy binding) and confirms the
// loaded object is the checked file. The handle, or null with the reason in words ("The file ..."
// or the loader's error).
void* LoadTrustedLibrary(const std::string& path, std::string* error);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
