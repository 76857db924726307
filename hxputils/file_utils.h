// Where the TOVR installer and its metadata live, the small configuration files it leaves behind,
// and whether a usable installer is installed.
//
// FileUtils gathers the library's file-level operations as static members; further groups
// (file versions, volumes, backups) join the class in their own sources.
#pragma once

#include <string>
#include <vector>

#include <json/json.h>

#include "qv_constants.h"

// Orders two texts by their lower-case copies (lowered through the global locale's ctype facet),
// so a set ordered by it finds a text in any mix of letter case.
struct InsensitiveCompare {
    bool operator()(const std::string& a, const std::string& b) const;
};

namespace Quorvex {
namespace HXPUtils {

// Kind of a shared resource file, decided from its path alone.
enum FileType {
    FILE_TYPE_OTHER = 0,
    FILE_TYPE_FONT = 1,
    FILE_TYPE_COLOR_PROFILE = 2,
    FILE_TYPE_ICU = 3,
    FILE_TYPE_CMAP = 4,
};

// Statuses of the file-version readers; kHXPStatusMap has no text for them.
const HXPStatus HXP_STATUS_FONT_NOT_SUPPORTED = static_cast<HXPStatus>(30);
const HXPStatus HXP_STATUS_FONT_FILE_CORRUPTED = static_cast<HXPStatus>(31);
const HXPStatus HXP_STATUS_FONT_HEADER_MISSING = static_cast<HXPStatus>(32);
const HXPStatus HXP_STATUS_COLOR_PROFILE_CORRUPTED = static_cast<HXPStatus>(33);
const HXPStatus HXP_STATUS_ICU_FILE_NOT_RECOGNIZED = static_cast<HXPStatus>(34);
const HXPStatus HXP_STATUS_CMAP_FILE_CORRUPTED = static_cast<HXPStatus>(35);

// The sizing of one kind of work: entities per batch (never 0), worker threads, a count handed back
// unchanged, and whether the sizing may grow threads and batches to the machine's thread budget.
struct EntityBatch {
    unsigned int batchSize;
    unsigned int threadCount;
    unsigned int passThroughValue;
    bool scaleToSystem;
};

class FileUtils {
public:
    // ---- Virtual operations, in this order ------------------------------------------------------
    // A stub on this platform: returns 0 and leaves output alone.
    virtual int FileSearch(const std::string& text, std::string& output, const std::string& logTag);
    // The version carried inside a font, colour profile, ICU or CMap file; "" for any other file and
    // for a file whose version cannot be read.
    virtual std::string GetFileVersion(const std::string& path, const std::string& logTag);
    // The one-argument form (through a virtual call) joined with packageFolder.
    virtual std::string GetPackageBackupLocation(const std::string& logTag, const std::string& packageFolder);
    // "/var/lib/Quorvex/TOVR/IM/BackUps".
    virtual std::string GetPackageBackupLocation(const std::string& logTag);

    // ---- Fixed folders ------------------------------------------------------------------------
    // Only IsTOVRInstalledOnMachine writes log lines; the other operations ignore their log tag.

    // "/var/lib"
    static std::string GetVarLibDirectory(const std::string& logTag);
    // "/usr/local"
    static std::string GetUsrLocalDirectory(const std::string& logTag);
    // "/usr/local/Quorvex/QvTOVR/V1": where the installer program "Installer" lies.
    static std::string GetTOVRInstallerLocation(const std::string& logTag);
    // The installer folder joined with "Setup".
    static std::string GetTOVRSetupDirPath(const std::string& logTag);
    // "/var/lib/Quorvex/TOVR": the installer's metadata folder.
    static std::string GetTOVRMetaDataLocation(const std::string& logTag);
    // The metadata folder joined with "tovr.conf" / "harbor.conf".
    static std::string GetTOVRPackageConfPath(const std::string& logTag);
    static std::string GetHarborPackageConfPath(const std::string& logTag);

    // ---- Package configuration ("tovr.conf", "harbor.conf") ---------------------------------------
    // A member is read as text; true exactly when that text is non-empty. When the file is missing
    // (or the package type has no file) value is left as it was; when the file is present but gives
    // no value (no such member, a malformed document, a top level that is no object) value is
    // emptied.

    static bool GetPropertyOfAnTOVRPackage(const QvConst::TOVRPackageType& packageType,
                                           const std::string& key, std::string& value);
    static bool GetTOVRPackageProperty(const std::string& key, std::string& value);
    static bool GetHarborPackageProperty(const std::string& key, std::string& value);

    static bool GetTOVRPackageInstalledVersion(std::string& version, const std::string& logTag);
    static bool GetHarborPackageInstalledVersion(std::string& version, const std::string& logTag);
    static bool GetTOVRPackageInstalledLocation(std::string& location, const std::string& logTag);
    static bool GetHarborPackageInstalledLocation(std::string& location, const std::string& logTag);
    static bool IsHarborPackageInstalledOnMachine(const std::string& logTag);

    // The "Location" of "tovr.conf" joined with "Setup"; just "Setup" when there is no location.
    static std::string GetTOVRPackageSetupDirPath(const std::string& logTag);

    // ---- Installer detection ------------------------------------------------------------------
    // True when a usable TOVR installer is installed; then location holds its folder and version its
    // version. A "Version" in "tovr.conf" means the installer must be at the fixed installer folder;
    // without one, "tovrver.xml" names folder and version. On false location is unchanged, while
    // version may hold what "tovr.conf" gave. Reports only by result and log lines.
    static bool IsTOVRInstalledOnMachine(std::string& location, std::string& version,
                                         const std::string& logTag);

    // ---- File types ---------------------------------------------------------------------------
    // True when the path's extension (leading dot included) is a colour-profile extension, in any
    // mix of letter case. The log tag is not used.
    static bool IsFileTypeColorProfile(const std::string& path, const std::string& logTag);

    // Colour profile by extension first, then by the name of the folder holding the file ("Fonts",
    // "CMap", "icu", in any letter case).
    static FileType GetFileType(const std::string& path, const std::string& logTag);

    // ---- File versions ------------------------------------------------------------------------
    // Each reader loads only the start of the file and writes version only on success.
    static HXPStatus GetFontVersion(const std::string& path, std::string& version, const std::string& logTag);
    // HXP_STATUS_BAD_ARGS, without reading, for a path without a colour-profile extension.
    static HXPStatus GetColorProfileVersion(const std::string& path, std::string& version,
                                            const std::string& logTag);
    static HXPStatus GetICUFileVersion(const std::string& path, std::string& version,
                                       const std::string& logTag);
    static HXPStatus GetCMAPFileVersion(const std::string& path, std::string& version,
                                        const std::string& logTag);

    // ---- Volumes ------------------------------------------------------------------------------
    // One object per mounted volume that lsblk lists ("path", "label", "identifier", "freeMemory");
    // null when there is none. A volume whose file system cannot be asked for its free space is
    // left out.
    static Json::Value GetListOfVolumes(const std::string& logTag);
    // HXP_STATUS_INVALID_FILE_PATH for a missing path; otherwise the platform part's answer (on
    // Linux: success, output untouched / empty).
    static HXPStatus GetVolumeNameOfPath(const std::string& path, std::string& volumeName,
                                         const std::string& logTag);
    static HXPStatus GetPathInitialsWithVolumeForPath(const std::string& path, std::string& initials,
                                                      const std::string& logTag);
    static HXPStatus GetVolumeNameOfPathImpl(const std::string& path, std::string& volumeName,
                                             const std::string& logTag);
    static std::string GetPathInitialsWithVolumeForPathImpl(const std::string& volumeName,
                                                            const std::string& logTag);

    // ---- Backups and work sizing --------------------------------------------------------------
    // "/var/lib/Quorvex/TOVR/metadata/BackUps" and ".../metadata/QvIX".
    static std::string GetTOVRBackupsLocation(const std::string& logTag);
    static std::string GetQvIXMetaDataLocation(const std::string& logTag);
    // With scaleToSystem, a batch too small for the entities grows to the machine's thread budget
    // (100 more entities per batch for each added thread).
    static EntityBatch GetMaxThreadsAndBatchSizePerRequest(const EntityBatch& batch,
                                                           const unsigned int entityCount,
                                                           const std::string& logTag);
    // Worker threads for entityCount entities. A batch size of 0 counts as 1.
    static unsigned int GetMaxExtractionThreadCount(const EntityBatch& batch, const unsigned int entityCount,
                                                    const std::string& logTag);
    // The same, also giving the batch size to use and the pass-through value.
    static unsigned int GetMaxExtractionThreadCount(const EntityBatch& batch, const unsigned int entityCount,
                                                    unsigned int& batchSize, unsigned int& passThroughValue,
                                                    const std::string& logTag);
};

}  // namespace HXPUtils
}  // namespace Quorvex
