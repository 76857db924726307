// Acting on files as another user: the log of a process run as root by a logged-in user lies in
// that user's home folder, where root must be able to do no more than the user could.
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Quorvex {
namespace Log {

// A file-system identity: the user and group that file creation and permission checks use.
// kProcessOwn leaves the process's own identity in force.
struct FsIdentity {
    static constexpr uid_t kProcessOwn = static_cast<uid_t>(-1);
    uid_t uid = kProcessOwn;
    gid_t gid = static_cast<gid_t>(-1);

    bool IsProcessOwn() const { return uid == kProcessOwn; }
};

// Switches the calling thread's file-system user and group to identity for the scope and back.
// Only the calling thread is affected; the kernel drops root's file capabilities while the user
// is not 0, so permission checks, new files' owner and group are those of identity.
class ScopedFsIdentity {
public:
    explicit ScopedFsIdentity(const FsIdentity& identity) : mActive(!identity.IsProcessOwn()) {
        if (mActive) {
            mPreviousGid = static_cast<gid_t>(::setfsgid(identity.gid));
            mPreviousUid = static_cast<uid_t>(::setfsuid(identity.uid));
        }
    }
    ~ScopedFsIdentity() {
        if (mActive) {
            ::setfsuid(mPreviousUid);
            ::setfsgid(mPreviousGid);
        }
    }
    ScopedFsIdentity(const ScopedFsIdentity&) = delete;
    ScopedFsIdentity& operator=(const ScopedFsIdentity&) = delete;

private:
    bool mActive;
    uid_t mPreviousUid = 0;
    gid_t mPreviousGid = 0;
};

}  // namespace Log
}  // namespace Quorvex
