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

}  // namespace StdUtil
}  // namespace Quorvex
