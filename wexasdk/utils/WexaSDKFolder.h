// Where the desktop SDK keeps its files, and the clean-up of the SDK folder's "bin" copies.
//
//   SDK data folder, per user   <home>/.quorvex/UI/Quorvex/WEXASDK
//   SDK data folder, shared     /opt/Quorvex/WEXASDK   (when the per-user one cannot be written)
//   common library folder       /opt/Quorvex/WexaDesktopSDK/bin
//   analytics client libraries  /opt/Quorvex/WexaGlintClient/bin
//   moved-aside copies          bin1, bin2, ... beside the common library folder
//   private copies              bin_<pid> beside it
#pragma once

#include "Path.h"

namespace WexaSDKFolder {

// Stores the common-folder switch and forgets the cached data folder.
void UseCommonFolder(bool useCommonFolder);

// The SDK data folder, worked out once and cached, with the sub-path appended when it is not null.
// When the per-user folder cannot be written, the shared folder is used instead: it is created
// sticky and open to every user (01777) when it is missing, never through a link in its place, and
// everything the SDK creates from then on is made writable by every user.
Path GetWEXASDKFolderPath(const char* subPath);
Path GetWEXASDK_SYSTEMFolderPath(const char* subPath);

// The common library folder (or the analytics client's), joined with the sub-path when it is not
// null or empty.
Path GetWEXASDKBinFolderPath(const char* subPath);
Path GetGlintBinFolderPath(const char* subPath);

// Whether the SDK data folder is a prefix of the path.
bool IsSystemPath(const Path& path);

// Moves the entry `folder` aside to the first free numbered sibling (bin -> bin1, bin2, ...) and
// answers the new path, or the empty path when nothing was moved. Whatever the entry is (a folder,
// a plain file, a link, dangling or not) it is renamed itself, never followed. The parent folder
// is reached from "/" following only links that root could have made (owned by root, in folders
// only root may change), with permission to search each folder on the way; any other link on the
// way, or a step that cannot be looked up for any reason but its absence (a folder this process
// may not search), refuses the move, which is logged and told in `refusal` when it is not null. A
// path that does not exist refuses nothing. A name is taken only when nothing is there at the
// moment of the move (an entry put in a free name's place meanwhile, a link included, is never
// replaced or written through). When a real folder cannot be renamed (a mount point, a folder of an overlay's
// lower layer), its tree is copied into a folder made for the purpose and then removed; the copy
// keeps its source's owners and modes as `cp -a` run by root does, and gets no set-ID bit where an
// owner cannot be kept.
Path MoveFolderAside(const Path& folder, std::string* refusal = nullptr);

// Deletes every top-level entry of root whose name begins with "bin", except root/bin itself and
// every entry in which a running "WEXAClientService" (its program file's name, any case) lives:
// one that holds, by device and inode, the service's program file or a file it maps, or, when the
// program file was deleted, the folder the program was started from, whatever mount namespace or
// chroot the service runs in. An entry that cannot be looked through entirely while services run
// is kept too. The service's command line counts for nothing, but for finding a service whose
// files cannot be read. A service whose memory map can be read is placed by it (its program and
// every file it maps), whatever its program link answers (root without CAP_SYS_PTRACE, or a
// program on a user's FUSE mount, gets EACCES there). While a service runs whose memory map cannot
// be read (another user's, or one that made itself non-dumpable, when this process may not trace
// it), or whose program was deleted and whose root cannot be read, for any reason but its end, it
// may run from any copy, and every entry stays; the process ids and what could not be read are
// logged and told in `refusal`. The root is reached
// as MoveFolderAside reaches the parent (a link anyone but root could have made, or a step that
// cannot be looked up, refuses the clean-up, logged and told in `refusal`); the root must also
// be searched and opened for reading, or the clean-up is refused the same way, naming the
// permission missing. Only the root's own entries are looked at; looking through and deleting
// never follow a link out of the entry. Always answers 0.
int CleanupAllTempBinAtPath(const Path& root, std::string* refusal = nullptr);

}  // namespace WexaSDKFolder
