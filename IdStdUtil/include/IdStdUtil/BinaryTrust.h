// Trust tests of a binary file before it is loaded.
//
// VerifyBinaryTrust is the code-signature test. It is switched off on this platform: every file
// answers BINARY_TRUST_VERIFICATION_DISABLED without being looked at.
//
// CheckBinaryPath is the test that does apply here: whether any user other than root and the
// effective user could change the file a path leads to, or swap it, or swap any folder or link on
// the way to it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Quorvex {
namespace StdUtil {

enum BinaryTrustStatus : int {
    BINARY_TRUST_VALID = 0,
    BINARY_TRUST_NOT_FOUND = 2,
    BINARY_TRUST_SIGNATURE_INVALID = 3,
    BINARY_TRUST_SIGNATURE_MISSING = 4,
    BINARY_TRUST_CERTIFICATE_NOT_TRUSTED = 5,
    BINARY_TRUST_CHAIN_NOT_BUILT = 6,
    BINARY_TRUST_VERIFICATION_DISABLED = 100,
};

// path is UTF-8. Always BINARY_TRUST_VERIFICATION_DISABLED on this platform.
BinaryTrustStatus VerifyBinaryTrust(const std::string& path);

// "Binary file: ..." text of a status; "Binary file: unknown error" for any other value.
std::string GetBinaryTrustStatusText(BinaryTrustStatus status);

// Where a checked path leads.
struct BinaryPathCheck {
    std::string realPath;  // absolute, every link resolved, no "." or ".." steps
    dev_t device = 0;      // identity of the file that was checked
    ino_t inode = 0;
};

// Walks an absolute path from "/" one entry at a time, following links as the system does, and
// answers true when no user other than root and the effective user can change where it leads:
//   - every folder passed through (those of the path as written, those holding each link, those
//     a link leads to) is owned by root or the effective user and is not writable by group or
//     others, unless it has the sticky bit; in a sticky folder that others may write, the entry
//     the path goes through (folder, link or file) must be owned by root or the effective user,
//     since others can neither rename nor delete it;
//   - the file at the end is a regular file owned by root or the effective user and not
//     writable by group or others.
// Nothing is opened for reading and nothing waits: a FIFO or device is refused by its type. At
// most 40 links are followed. On success result holds the real path, which names the same file
// for as long as the answer holds; on failure reason tells which entry was refused and why.
bool CheckBinaryPath(const std::string& path, BinaryPathCheck& result, std::string& reason);

// Checks what the system's loader would open for a module that CheckBinaryPath accepted, when the
// module is loaded by its real path: every folder its RUNPATH (or its RPATH, with the RPATH of the
// objects that led to it) names, with $ORIGIN expanded, and every library the loader would take
// from those folders, and likewise the libraries those libraries take from their own folders.
//   - the loader searches sub-folders of each such folder first, which ones depending on the
//     processor: every one it may try on any x86-64 processor counts as a searched folder (every
//     folder under "glibc-hwcaps", or "x86-64-v2" to "-v4" there when it cannot be listed, and
//     every path made of "tls", "x86_64", "haswell", "xeon_phi" and "avx512_1", each once and
//     "x86_64" up to twice, in any order); a path that runs into nothing or into anything but a
//     folder is passed over, as the loader passes over it;
//   - a searched folder must be one nobody but root and the effective user can add to: the whole
//     path rule above, and the folder itself not writable by group or others even when sticky (a
//     missing folder counts when the folder that would hold it is such a folder, and so does one
//     this process may not search inside a folder of root or the effective user: the loader
//     passes over it as well);
//   - the search for a needed name ends at the first folder that holds a copy the loader can take
//     directly in it; every copy found on the way (in that folder's sub-folders and in every
//     earlier folder's) must pass CheckBinaryPath;
//   - a name found in none of them is the system's, taken from its own folders, which are not
//     checked; but where the object that needs it inherits RPATH folders (its own, when it has no
//     RUNPATH, and those of the objects that led to it), the loader looks the needs of the
//     system's library up in those folders first: the check reads the system's library where the
//     loader takes it (every entry of its cache "/etc/ld.so.cache" for this machine, else its
//     default folders), follows what it brings as the loader does (its own RUNPATH or RPATH
//     folders, with their sub-folders, and the RPATH folders of the system's libraries that led to
//     it, which are the system's and held to no rule, then the system's folders), and looks
//     every name that a library without RUNPATH among them needs up in the inherited folders, with
//     their sub-folders, on the same terms; what it finds there is checked like the module's own;
//   - a folder that is relative or empty (the working folder) or named by $LIB or $PLATFORM, and a
//     needed name with a relative path, are refused.
// Each searched folder is walked from "/" once for each text that names it and searched once for
// each folder it reaches (by device and inode), what lies in it looked up from its descriptor (a
// link by the whole walk), each name once. An object is looked at again only with another $ORIGIN
// folder or other inherited RPATH folders; a system library is followed once for each folder it is
// reached in (its $ORIGIN), whatever folders it inherits, which only decide where the names its
// libraries need are looked up first. At most 1,024 objects (each file from each folder it is
// found in, a system library likewise), 1,024
// searched folders and 16,384 looks at an object are taken, so a graph with cycles costs in
// proportion to its distinct libraries and folders. The files are read through descriptors of the
// files found, each once; what the checks of the process read of the system's own libraries and of
// the loader's cache is kept while each file stays what it was (its device, inode, size, and
// modification and change times). Safe from any thread. On failure reason names the library or
// folder and why.
bool CheckModuleLibraries(const BinaryPathCheck& module, std::string& reason);

// What one check of a module's libraries took.
struct ModuleLibraryCounts {
    size_t objectsRead = 0;     // files whose dynamic section was read (each file once)
    size_t objectsChecked = 0;  // objects whose needs were looked up: each file once for each
                                // $ORIGIN folder it comes with, a system library likewise
    size_t foldersHeld = 0;     // searched folders held open (sub-folders included)
};

// The same, telling what the check took when counts is not null.
bool CheckModuleLibraries(const BinaryPathCheck& module, std::string& reason, ModuleLibraryCounts* counts);

}  // namespace StdUtil
}  // namespace Quorvex
