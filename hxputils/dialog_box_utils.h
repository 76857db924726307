// The utility library's message box: an error box shown through the desktop's zenity program.
#pragma once

#include <functional>
#include <string>

namespace Quorvex {
namespace HXPUtils {
namespace DialogBoxUtils {

// Shows an error box with title, a bold header, the message below it and one button labelled
// okLabel, and waits until it is closed. zenity is started directly with an argument vector, so the
// texts reach it unchanged whatever characters they hold; it is looked up in the absolute folders
// of PATH only, never in the working folder. A text too long for one program argument (128 KiB)
// is cut, keeping its start.
//
// First probes "zenity --version": when it prints nothing (or zenity cannot be found or started),
// calls onNoZenity and shows nothing. Otherwise shows the box and calls onOk when zenity ends with
// exit status 0 (its button was pressed); a box that cannot be started calls onNoZenity, any other
// end calls nothing. Both callbacks must hold a target (an empty one throws
// std::bad_function_call). The last two texts are not used on Linux. Writes no log line.
void Display(const std::string& title, const std::string& header, const std::string& message,
             const std::string& okLabel, const std::function<void()>& onOk,
             const std::function<void()>& onNoZenity, const std::string& unusedFirst,
             const std::string& unusedSecond);

}  // namespace DialogBoxUtils
}  // namespace HXPUtils
}  // namespace Quorvex
