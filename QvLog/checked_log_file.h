// Writing the component's log file through a descriptor of its checked folder. The log folder may
// belong to the logged-in user while the process runs as root; the file is therefore never opened
// by path: every open, rename and removal is relative to the folder's descriptor, never follows a
// symbolic link and accepts only a regular file with one name.
#pragma once

#include <sys/types.h>

#include <log4cplus/appender.h>
#include <log4cplus/helpers/property.h>

#include <string>

#include "fs_identity.h"

namespace Quorvex {
namespace Log {

// The appender that stands in for log4cplus's file appenders on the checked log file. Options as
// theirs: File (only its name inside the checked folder is used), Append, UseLockFile and, when
// rolling, MaxFileSize and MaxBackupIndex; the layout and threshold as every appender's. A lock
// that another process holds is waited for at most 2 s in all over the process's life; after that
// lines are appended without it (and the log is not rolled over without it).
class CheckedFileAppender : public log4cplus::Appender {
public:
    CheckedFileAppender(const log4cplus::helpers::Properties& properties, bool rolling);
    ~CheckedFileAppender() override;
    void close() override;

    // The folder, file name and identity that appenders made from now on write with; folder is
    // duplicated. A negative folder makes appenders that write nothing.
    static void SetTarget(int folder, const std::string& fileName, const FsIdentity& identity);
    static void ClearTarget();
    // Makes the class names known to log4cplus's appender factory (once).
    static void Register();

    static const char* const kRollingTypeName;
    static const char* const kPlainTypeName;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    // Opens (creating when missing) the entry name of the folder as a plain file; -1 when it is
    // anything else or belongs to another user than the identity. A new file gets exactly mode
    // 0644 and the identity's owner.
    int OpenPlainFile(const std::string& name, int access) const;
    void OpenLogFile(bool truncate);
    // True when the folder's entry still is the file the descriptor writes to.
    bool StillOurFile() const;
    void RollOver();

    bool mRolling;
    long mMaxFileSize = 10 * 1024 * 1024;
    int mMaxBackupIndex = 1;
    int mFolder = -1;
    int mFile = -1;
    // Device and inode of the file mFile writes to, noted when it was opened.
    dev_t mFileDevice = 0;
    ino_t mFileInode = 0;
    int mLock = -1;
    std::string mFileName;
    FsIdentity mIdentity;
};

}  // namespace Log
}  // namespace Quorvex
