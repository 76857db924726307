// Tidyhook: the step the desktop SDK's package installer runs around an installation.
//   action=pre   moves the SDK's bin folder aside to the first free numbered sibling (bin1, bin2...);
//   action=post  removes every other top-level entry of the SDK folder whose name begins with "bin",
//                unless a running client service lives in it; while a client service runs whose
//                files it cannot read, it removes none.
// Both reach the SDK folder through links that root made only, with search permission on each
// folder on the way; any other link, or a step that cannot be looked up, refuses the action, told
// on standard error.
// The exit code is 0 whenever the program finishes, whatever the move or the clean-up achieved.
#include <cstdio>
#include <string>

#include "CommandLineArgument.h"
#include "Logger.h"
#include "Path.h"
#include "WexaCompany.h"
#include "WexaSDKFolder.h"

// Read from the program file's symbol table by the desktop SDK: keep it, and keep it unstripped.
static const char version[] __attribute__((used)) =
    "$Id: Tidyhook, v5.1.2.0 " __DATE__ " " __TIME__ " " WEXA_COMPANY_MARKER " $";

namespace {

const char kActionArgument[] = "action";
const char kPreAction[] = "pre";
const char kPostAction[] = "post";

}  // namespace

int main(int argc, char** argv) {
    const CommandLineArgument arguments(argc, const_cast<const char**>(argv), "=");
    const std::string action = arguments.GetArgumentValue(kActionArgument, "");
    const Path binFolder = WexaSDKFolder::GetWEXASDKBinFolderPath(nullptr);

    std::string refusal;
    if (action == kPreAction) {
        WexaSDKFolder::MoveFolderAside(binFolder, &refusal);
    } else if (action == kPostAction) {
        WexaSDKFolder::CleanupAllTempBinAtPath(binFolder.Parent(), &refusal);
    }
    // A path that leads through a link another user could have made, or through a folder that
    // cannot be searched, is refused, and so is a clean-up while a client service runs whose files
    // cannot be read: the installer's log shows why nothing was done. The exit code stays 0, as for
    // any step that achieved nothing.
    if (!refusal.empty())
        std::fprintf(stderr, "Tidyhook action=%s refused: %s\n", action.c_str(),
                     Logger_EscapeText(refusal.c_str()).c_str());
    return 0;
}
