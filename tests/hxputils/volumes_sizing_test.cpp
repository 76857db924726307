// Volume list, per-path volume queries, backup folders and the sizing of batched work.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "file_utils.h"
#include "log_capture.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;

// A stand-in lsblk first on PATH that prints the given output.
class VolumesTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        bin = qvtest::MakeTempDir();
        // The folder is made searchable so that the scripted lsblk placed in it can be run through
        // PATH.
        ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
        // PATH is saved before bin is put in front of it; TearDown restores it, which matters
        // because one test points PATH at a folder that does not exist.
        savedPath = std::getenv("PATH");
        ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        LogCaptureTest::TearDown();
    }
    // The listing goes to its own file, and the script only cats it, so backslashes and blank
    // lines reach the library as written. The script exits 9 unless its arguments are exactly
    // "-nbro NAME,MOUNTPOINT,LABEL", so any change to the flags the library passes makes the query
    // fail.
    void Lsblk(const std::string& output) {
        qvtest::WriteFile(bin + "/output", output);
        qvtest::WriteFile(
            bin + "/lsblk",
            "#!/bin/sh\n[ \"$*\" = \"-nbro NAME,MOUNTPOINT,LABEL\" ] || exit 9\ncat " + bin + "/output\n",
            0755);
    }
    std::string bin;
    std::string savedPath;
};

// The scripted listing covers these cases: a device with no mount point, swap, a mount point that
// does not exist, and a path written with an escape that does not exist as written. All of them
// are ignored. The blank line ends the list, so "after-blank" gets neither a volume nor a log
// line.
TEST_F(VolumesTest, MountedVolumesWithTheirFreeSpace) {
    const std::string volume = qvtest::MakeTempDir("/opt");
    // A 1 MiB tmpfs gives a free size that is known exactly, 1024 * 1024 bytes, as checked below.
    ASSERT_EQ(::mount("qvvolume16", volume.c_str(), "tmpfs", 0, "size=1m"), 0);
    Lsblk("sda\nsda1 [SWAP]\nsda2 /\nsdb1 " + volume +
          " USBDISK\nsdc1 /nonexistent/mount LBL\nsdd1 /media/My\\x20Disk\n\nafter-blank /\n");
    const Json::Value volumes = FileUtils::GetListOfVolumes("tag");
    ::umount2(volume.c_str(), MNT_DETACH);
    ASSERT_TRUE(volumes.isArray());
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0]["path"], "/");
    // sda2 has no label, so both its label and its identifier come from its device name.
    EXPECT_EQ(volumes[0]["label"], "sda2");
    EXPECT_EQ(volumes[0]["identifier"], "sda2");
    EXPECT_GT(volumes[0]["freeMemory"].asUInt64(), 0u);
    EXPECT_EQ(volumes[1]["path"], volume);
    EXPECT_EQ(volumes[1]["label"], "USBDISK");
    EXPECT_EQ(volumes[1]["identifier"], "sdb1");
    EXPECT_EQ(volumes[1]["freeMemory"].asUInt64(), 1024u * 1024u);
    // Each volume carries exactly these four keys.
    EXPECT_EQ(volumes[0].getMemberNames(),
              (std::vector<std::string>{"freeMemory", "identifier", "label", "path"}));
    // Each listed entry gives one log line ending in a space; an empty mount point leaves two
    // spaces after "at".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[ GetListOfVolumes ]  Ignored volume: sda at  ",
                         "[ GetListOfVolumes ]  Ignored volume: sda1 at [SWAP] ",
                         "[ GetListOfVolumes ]  Retrieved volume: sda2 at / ",
                         "[ GetListOfVolumes ]  Retrieved volume: sdb1 at " + volume + " ",
                         "[ GetListOfVolumes ]  Ignored volume: sdc1 at /nonexistent/mount ",
                         "[ GetListOfVolumes ]  Ignored volume: sdd1 at /media/My\\x20Disk ",
                     }));
}

TEST_F(VolumesTest, NoQualifyingVolumeOrNoLsblkGivesNull) {
    Lsblk("sda1 [SWAP]\nsr0\n");
    // A list in which nothing qualifies gives null, not an empty array.
    EXPECT_TRUE(FileUtils::GetListOfVolumes("").isNull());
    ::setenv("PATH", "/nonexistent", 1);
    lines.clear();
    // With no lsblk to run, the failure is caught and logged once under the tag; rfind at 0 checks
    // that the line begins with the expected text.
    EXPECT_TRUE(FileUtils::GetListOfVolumes("tag").isNull());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ GetListOfVolumes ]  tag Exception caught() execve failed", 0), 0u)
        << lines[0];
}

// On an existing path, GetVolumeNameOfPath leaves its output alone while
// GetPathInitialsWithVolumeForPath empties its own. On a missing path, both keep their outputs and
// log under the tag.
TEST_F(VolumesTest, PerPathQueriesOnlyTellWhetherThePathExists) {
    std::string name = "kept";
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath("/", name, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(name, "kept");
    std::string initials = "kept";
    EXPECT_EQ(FileUtils::GetPathInitialsWithVolumeForPath("/", initials, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(initials, "");
    initials = "kept";
    EXPECT_EQ(FileUtils::GetPathInitialsWithVolumeForPath("/nonexistent", initials, "tag"),
              HXP_STATUS_INVALID_FILE_PATH);
    EXPECT_EQ(initials, "kept");
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath("/nonexistent", name, "tag"), HXP_STATUS_INVALID_FILE_PATH);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[ GetPathInitialsWithVolumeForPath ]  tag File path : /nonexistent doesn't exist. ",
                         "[ GetVolumeNameOfPath ]  tag File path : /nonexistent doesn't exist. "}));
}

// The paths are fixed. A package name is joined below the package folder with any leading "/"
// dropped, and an empty name gives the folder itself.
TEST(BackupLocations, LieInTheInstallersMetadataFolder) {
    FileUtils utils;
    EXPECT_EQ(FileUtils::GetTOVRBackupsLocation(""), "/var/lib/Quorvex/TOVR/metadata/BackUps");
    EXPECT_EQ(FileUtils::GetQvIXMetaDataLocation(""), "/var/lib/Quorvex/TOVR/metadata/QvIX");
    EXPECT_EQ(utils.GetPackageBackupLocation("t"), "/var/lib/Quorvex/TOVR/IM/BackUps");
    EXPECT_EQ(utils.GetPackageBackupLocation("t", "pkg"), "/var/lib/Quorvex/TOVR/IM/BackUps/pkg");
    EXPECT_EQ(utils.GetPackageBackupLocation("t", ""), "/var/lib/Quorvex/TOVR/IM/BackUps");
    EXPECT_EQ(utils.GetPackageBackupLocation("t", "/pkg"), "/var/lib/Quorvex/TOVR/IM/BackUps/pkg");
    std::string output = "kept";
    // FileSearch returns 0 here and leaves its output untouched.
    EXPECT_EQ(utils.FileSearch("x", output, ""), 0);
    EXPECT_EQ(output, "kept");

    // A replaced one-argument form changes the two-argument one.
    struct Elsewhere : FileUtils {
        std::string GetPackageBackupLocation(const std::string&) override { return "/else"; }
        using FileUtils::GetPackageBackupLocation;
    } elsewhere;
    FileUtils& base = elsewhere;
    EXPECT_EQ(base.GetPackageBackupLocation("t", "pkg"), "/else/pkg");
}

class WorkSizingTest : public qvtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        // Sixteen hardware threads: a budget of seven workers.
        qvtest::OverlayFile("/sys/devices/system/cpu/online", "0-15\n");
    }
};

TEST_F(WorkSizingTest, BatchesGrowToTheThreadBudgetWhenAllowed) {
    // The initialiser fields are batch size, thread count, pass-through value and whether scaling
    // is allowed. With scaling allowed, 1000 entities give batches of 550 on seven threads, and
    // the third value passes through unchanged.
    const EntityBatch scaled = FileUtils::GetMaxThreadsAndBatchSizePerRequest({50, 2, 7, true}, 1000, "");
    EXPECT_EQ(scaled.batchSize, 550u);
    EXPECT_EQ(scaled.threadCount, 7u);
    EXPECT_EQ(scaled.passThroughValue, 7u);
    // With scaling off, the given batch size and thread count stay even for 100000 entities.
    const EntityBatch fixed = FileUtils::GetMaxThreadsAndBatchSizePerRequest({50, 2, 7, false}, 100000, "");
    EXPECT_EQ(fixed.batchSize, 50u);
    EXPECT_EQ(fixed.threadCount, 2u);
    const EntityBatch atBudget = FileUtils::GetMaxThreadsAndBatchSizePerRequest({50, 7, 0, true}, 100000, "");
    EXPECT_EQ(atBudget.batchSize, 50u);
    EXPECT_EQ(atBudget.threadCount, 7u);
}

TEST_F(WorkSizingTest, ThreadsAndBatchSizeForAnEntityCount) {
    // The short form gives only the thread count. The long form also writes the batch size and
    // pass-through value into its out-parameters: here 1000 entities on 2 threads give batches of
    // 500.
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({50, 2, 7, true}, 1000, ""), 2u);
    // These out-parameters are reused by every later long-form call, and each call overwrites
    // them.
    unsigned int batchSize = 0;
    unsigned int passThrough = 0;
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({50, 2, 7, true}, 1000, batchSize, passThrough, "tag"),
              2u);
    EXPECT_EQ(batchSize, 500u);
    EXPECT_EQ(passThrough, 7u);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[ GetMaxExtractionThreadCount ]  tag Threads Allocated: 2 BatchSize: 500 "});

    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 1000, batchSize, passThrough, ""),
              4u);
    EXPECT_EQ(batchSize, 100u);
    // For 10 entities the two forms differ: the short form gives 2 threads, the long one 1 thread
    // with batches of 5.
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 10, ""), 2u);
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 10, batchSize, passThrough, ""), 1u);
    EXPECT_EQ(batchSize, 5u);

    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 1, ""), 1u);
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 1, batchSize, passThrough, ""), 1u);
    EXPECT_EQ(batchSize, 1u);
    // No entities and no threads give 0 threads.
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({1, 0, 0, false}, 0, ""), 0u);
    // The count plus one wraps to 0, so there are no whole batches and two threads.
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({100, 4, 0, false}, 4294967295u, ""), 2u);
    // A batch size of 0 counts as batches of one instead of dividing by zero.
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount({0, 3, 0, false}, 100, ""), 3u);
}

}  // namespace
