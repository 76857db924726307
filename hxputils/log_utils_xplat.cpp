#include "log_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <set>

#include "file_system_util.h"
#include "qv_constants.h"
#include "string_utils.h"
#include "unique_fd.h"

namespace {

// Only the folder's owner writes a package's log folder; everybody may read it.
const mode_t kPackageFolderMode = 0755;

// Blanks become "_"; every other character but ASCII letters, digits, "_", "-" and "." goes, so
// the text cannot climb out of the base folder or name a folder below another one.
std::string CleanFolderNamePart(std::string text) {
    using namespace Quorvex::HXPUtils::StringUtils;
    ReplaceString(text, QvConst::kOSSpace, QvConst::kOSUnderScore, "");
    RemoveNonAlphanumericCharacters(text, std::set<char>{'_', '-', '.'}, "");
    return text;
}

}  // namespace

namespace Quorvex {
namespace HXPUtils {
namespace LogUtils {

std::function<void(int, char const*)> kLogMessageCallbackFn;

void SetupLog(const std::string& /*componentName*/, const std::function<void(int, char const*)>& callback) {
    // Copy first, so a failed copy leaves the installed callback in place.
    std::function<void(int, char const*)> copy(callback);
    kLogMessageCallbackFn.swap(copy);
}

bool GetPackageLogDirectory(const QvIMConst::PackageInfo& package, const std::string& baseFolder,
                            std::string& result) {
    try {
        std::string folderName = CleanFolderNamePart(package.name);
        const std::string suffix =
            CleanFolderNamePart(StringUtils::StringToOSString(package.suffix, package.logTag));
        if (folderName.find(suffix) == std::string::npos) {
            folderName += QvConst::kOSUnderScore + suffix;
        }
        // Only a folder directly inside the base folder is a package's log folder.
        if (baseFolder.empty() || folderName.empty() || folderName == "." || folderName == "..") {
            return false;
        }
        std::string folder = baseFolder;
        if (folder.back() != '/') {
            folder += '/';
        }
        folder += folderName;
        const boost::filesystem::path folderPath(folder);

        if (FileSystemUtil::IsFileExists(folderPath, "")) {
            // A link or a file standing there is not the package's log folder.
            if (boost::filesystem::symlink_status(folderPath).type() != boost::filesystem::directory_file) {
                return false;
            }
            result = folder;
            return true;
        }
        if (!FileSystemUtil::CreateCompletePath(folderPath, "")) {
            return false;
        }
        // Change the mode through the opened folder, so a link put in its place is never followed.
        Quorvex::HXPUtils::UniqueFd fd(
            ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.Get() < 0 || ::fchmod(fd.Get(), kPackageFolderMode) != 0) {
            return false;
        }
        result = folder;
        return true;
    } catch (const boost::filesystem::filesystem_error&) {
        return false;
    }
}

}  // namespace LogUtils
}  // namespace HXPUtils
}  // namespace Quorvex
