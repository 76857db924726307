// Filesystems a test lays out itself, inside the sandbox's private mount namespace, to load files
// from: each kind on which a file's device as stat() gives it and as the kernel lists its mapping
// may differ, and the plain ones beside them. Images are small sparse files in the sandbox's
// "/tmp", attached to loop devices that detach themselves once unmounted. Needs root.
#pragma once

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox.h"
#include "test_files.h"

namespace qvtest {

// The kinds MountedFilesystem lays out.
inline const std::vector<std::string>& FilesystemKinds() {
    static const std::vector<std::string> kinds = {
        "overlay_lower_on_disk_upper_on_tmpfs",
        "overlay_two_lower_layers_on_different_filesystems",
        "btrfs",
        "btrfs_subvolume",
        "xfs",
        "squashfs",
        "tmpfs",
        "bind_mount",
    };
    return kinds;
}

class MountedFilesystem {
public:
    // Mounts a filesystem of the kind at mountPoint (made if missing), whose top folder is root's
    // with mode 0755 and holds what fill puts in the folder it is handed (for squashfs, before the
    // image is made; for the overlays, in the lower layer on the build's own filesystem). Error()
    // says why when it could not be done.
    MountedFilesystem(const std::string& kind, const std::string& mountPoint,
                      const std::function<void(const std::string&)>& fill)
        : mMountPoint(mountPoint) {
        try {
            Lay(kind, fill);
        } catch (const std::exception& e) {
            mError = kind + ": " + e.what();
        }
    }
    ~MountedFilesystem() {
        for (auto it = mMounts.rbegin(); it != mMounts.rend(); ++it) {
            if (::umount2(it->c_str(), 0) != 0)
                ::umount2(it->c_str(), MNT_DETACH);
        }
        for (const std::string& folder : mMade)
            RemoveTree(folder);
    }
    MountedFilesystem(const MountedFilesystem&) = delete;
    MountedFilesystem& operator=(const MountedFilesystem&) = delete;

    const std::string& Error() const { return mError; }

private:
    static void Check(bool done, const std::string& what) {
        if (!done)
            throw std::runtime_error(what + ": " + std::strerror(errno));
    }

    std::string Scratch(const std::string& base) {
        const std::string folder = MakeTempDir(base);
        mMade.push_back(folder);
        Check(::chmod(folder.c_str(), 0755) == 0, "chmod " + folder);
        return folder;
    }

    std::string Folder(const std::string& path) {
        ::mkdir(path.c_str(), 0755);
        Check(::chmod(path.c_str(), 0755) == 0, "mkdir " + path);
        return path;
    }

    void Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
               const std::string& options) {
        Check(::mount(source.c_str(), target.c_str(), type, flags,
                      options.empty() ? nullptr : options.c_str()) == 0,
              std::string("mount ") + (type ? type : "--bind") + " " + source + " on " + target);
        mMounts.push_back(target);
    }

    void Tmpfs(const std::string& target) { Mount("tmpfs", target, "tmpfs", 0, "mode=0755,size=64m"); }

    static void Run(const std::vector<std::string>& argv) {
        std::vector<std::string> found = argv;
        for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            if (PathExists(folder + argv[0])) {
                found[0] = folder + argv[0];
                break;
            }
        }
        if (found[0] == argv[0])
            throw std::runtime_error(argv[0] + " is not installed (scripts/install-deps installs it)");
        ChildOptions options;
        options.argv = found;
        options.timeout = std::chrono::seconds(120);
        const ChildResult result = RunChild(options);
        if (!result.exited || result.exitCode != 0)
            throw std::runtime_error(argv[0] + " failed: " + result.err);
    }

    // A sparse image file of the given size in MiB.
    std::string Image(const std::string& scratch, off_t mebibytes) {
        const std::string image = scratch + "/fs.img";
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        Check(fd >= 0, "create " + image);
        const bool sized = ::ftruncate(fd, mebibytes << 20) == 0;
        ::close(fd);
        Check(sized, "size " + image);
        return image;
    }

    // Mounts the image through a free loop device that detaches itself once nothing holds it.
    std::string MountImage(const std::string& image, const std::string& target, const char* type,
                           unsigned long flags, const std::string& options) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        Check(control >= 0, "no loop devices: /dev/loop-control");
        const int backing = ::open(image.c_str(), ((flags & MS_RDONLY) ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        Check(backing >= 0, "open " + image);
        std::string device;
        int loop = -1;
        for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            device = "/dev/loop" + std::to_string(number);
            loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0)
                break;
            struct loop_config config {};
            config.fd = static_cast<__u32>(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR | ((flags & MS_RDONLY) ? LO_FLAGS_READ_ONLY : 0);
            if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
                ::close(loop);
                loop = -1;  // taken by another process meanwhile: ask again
            }
        }
        const int error = errno;
        ::close(control);
        ::close(backing);
        errno = error;
        Check(loop >= 0, "no free loop device (" + device + ")");
        // Once mounted, the filesystem holds the device; it detaches when unmounted.
        try {
            Mount(device, target, type, flags, options);
        } catch (...) {
            ::close(loop);
            throw;
        }
        ::close(loop);
        return device;
    }

    void Lay(const std::string& kind, const std::function<void(const std::string&)>& fill) {
        std::filesystem::create_directories(mMountPoint);
        const std::string disk = std::string(QV_TEST_OUTPUT_DIR);
        if (kind == "tmpfs") {
            Tmpfs(mMountPoint);
            fill(mMountPoint);
        } else if (kind == "bind_mount") {
            const std::string source = Scratch(disk);
            fill(source);
            Mount(source, mMountPoint, nullptr, MS_BIND, "");
        } else if (kind == "overlay_lower_on_disk_upper_on_tmpfs" ||
                   kind == "overlay_two_lower_layers_on_different_filesystems") {
            const std::string lower = Scratch(disk);
            fill(lower);
            const std::string scratch = Scratch("/tmp");
            Tmpfs(scratch);
            const std::string upper = Folder(scratch + "/upper");
            const std::string work = Folder(scratch + "/work");
            std::string lowers = lower;
            if (kind != "overlay_lower_on_disk_upper_on_tmpfs")
                lowers += ":" + Folder(scratch + "/lower");
            Mount("overlay", mMountPoint, "overlay", 0,
                  "lowerdir=" + lowers + ",upperdir=" + upper + ",workdir=" + work);
        } else if (kind == "btrfs" || kind == "btrfs_subvolume") {
            const std::string scratch = Scratch("/tmp");
            const std::string image = Image(scratch, 128);
            Run({"mkfs.btrfs", "-q", "-f", image});
            if (kind == "btrfs") {
                MountImage(image, mMountPoint, "btrfs", 0, "");
            } else {
                const std::string top = Folder(scratch + "/top");
                const std::string device = MountImage(image, top, "btrfs", 0, "");
                const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                Check(fd >= 0, "open " + top);
                struct btrfs_ioctl_vol_args args {};
                std::strcpy(args.name, "sub");
                const bool made = ::ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &args) == 0;
                ::close(fd);
                Check(made, "btrfs subvolume in " + top);
                Check(::chmod((top + "/sub").c_str(), 0755) == 0, "chmod subvolume");
                // The same device again: the subvolume alone, as a system mounts one.
                Mount(device, mMountPoint, "btrfs", 0, "subvol=sub");
            }
            Check(::chmod(mMountPoint.c_str(), 0755) == 0, "chmod " + mMountPoint);
            fill(mMountPoint);
        } else if (kind == "xfs") {
            const std::string scratch = Scratch("/tmp");
            // The smallest xfs that mkfs.xfs makes.
            const std::string image = Image(scratch, 300);
            Run({"mkfs.xfs", "-q", "-f", image});
            MountImage(image, mMountPoint, "xfs", 0, "");
            Check(::chmod(mMountPoint.c_str(), 0755) == 0, "chmod " + mMountPoint);
            fill(mMountPoint);
        } else if (kind == "squashfs") {
            const std::string scratch = Scratch("/tmp");
            const std::string staged = Folder(scratch + "/staged");
            fill(staged);
            const std::string image = scratch + "/fs.img";
            Run({"mksquashfs", staged, image, "-quiet", "-no-progress", "-noappend"});
            MountImage(image, mMountPoint, "squashfs", MS_RDONLY, "");
        } else {
            throw std::runtime_error("unknown kind of filesystem");
        }
    }

    std::string mMountPoint;
    std::string mError;
    std::vector<std::string> mMounts;
    std::vector<std::string> mMade;
};

}  // namespace qvtest
