// Where the TOVR installer and its metadata live, the small configuration files it leaves behind,
// and whether a usable installer is installed.
//
// FileUtils gathers the library's file-level operations as static members; further groups
// (file versions, volumes, backups) join the class in their own sources.
#pragma once

#include <string>

#include "qv_constants.h"

// Orders two texts by their lower-case copies (lowered through the global locale's ctype facet),
// so a set ordered by it finds a text in any mix of letter case.
struct InsensitiveCompare {
    bool operator()(const std::string& a, const std::string& b) const;
};

namespace Quorvex {
namespace HXPUtils {

class FileUtils {
public:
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
};

}  // namespace HXPUtils
}  // namespace Quorvex
