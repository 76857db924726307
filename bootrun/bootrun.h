// The launcher's actions: starting the installed TOVR installer on the bundle's manifest, showing
// the error dialog, and reading the bundle's manifest.
#pragma once

#include <json/value.h>
#include <boost/filesystem/path.hpp>

#include <string>

class Bootrun {
public:
    // Options of one installer start.
    struct LaunchProcessMetaData {
        bool wait;      // wait for the installer; its exit status becomes the caller's exit code
        bool silent;    // pass "--silent" to the installer
        bool hideEula;  // pass "--hide_eula" to the installer
    };

    Bootrun();
    ~Bootrun();

    // Starts the installer program at installerPath in install mode on the "setup.xml" beside the
    // launcher, with the installer's folder as working folder. When options.wait is set, waits for
    // it and writes its exit status (or the number of the signal that ended it) into exitCode;
    // otherwise, and whenever the start fails, exitCode is left as it is.
    // Returns the HXPStatus of the start (0 when the installer was started).
    int LaunchInstalledTOVR(const std::string& installerPath, const LaunchProcessMetaData& options,
                            int& exitCode);

    // Shows the localised error box for errorCode (decimal text); returns when it was closed or when
    // its texts went to standard output.
    void DisplayErrorMessage(const std::string& errorCode);

    // Reads the XML file at xmlPath into json (its JSON form). Returns 0, 5 when the file does not
    // exist, or 2 when it cannot be converted (json unchanged then).
    int GetJsonFromXml(const std::string& xmlPath, Json::Value& json);

    // Tells whether the bundle manifest at manifestPath describes an update ("update" under
    // "Bundle" / "Configuration" / "Attributes"). isUpdate is false unless that flag reads true.
    // Returns 0, or 2 when the manifest cannot be read.
    int IsUpdateMode(boost::filesystem::path manifestPath, bool& isUpdate);
};
