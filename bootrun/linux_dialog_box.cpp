#include "linux_dialog_box.h"

#include <iostream>
#include <string>

#include "br_localization.h"
#include "dialog_box_utils.h"
#include "string_utils.h"

namespace DialogBoxConst {
// The maker's general contact-support page.
static const std::string kSupportUrl = "https://www.quorvex.example/contact-support";
// Window title of the error box.
static const std::string kCaption = "Quorvex Install";
// Names of the message-box hook of desktops that need one; this desktop does not.
static const std::wstring kMsgBoxHook = L"MsgBoxHook";
static const std::wstring kOpenUrl = L"open";
static const std::wstring kMsgBoxClass = L"#32770";
}  // namespace DialogBoxConst

LinuxDialogBox::~LinuxDialogBox() {}

void LinuxDialogBox::Display(const std::string& errorCode) {
    using namespace Quorvex::HXPUtils;

    BRLocalization localization;
    const std::string header = localization.GetLocalizedString("Unable_Install_Update");
    const std::string supportUrl = localization.GetLocalizedSupportMUrl();
    const std::string okLabel = localization.GetLocalizedString("Ok");
    const std::string message = localization.GetLocalizedString("Installer_Error_Message");
    const std::string linkText = localization.GetLocalizedString("HowToFixLink");
    std::string errorCodeLine = localization.GetLocalizedString("ErrorCode");

    StringUtils::ReplaceString(errorCodeLine, "%0", errorCode, "");

    const std::string link = "<a href='" + supportUrl + "'>" + linkText + "</a>";
    const std::string body = message + "\n\n" + errorCodeLine + "\n" + link;

    // Without a desktop to show the box on, the user still learns what went wrong and where to get
    // help.
    auto printTexts = [header, message, supportUrl]() {
        std::cout << header << std::endl;
        std::cout << message << std::endl;
        std::cout << supportUrl << std::endl;
    };
    DialogBoxUtils::Display(
        DialogBoxConst::kCaption, header, body, okLabel, []() {}, printTexts, "", "");
}
