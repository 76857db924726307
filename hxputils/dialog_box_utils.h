// The utility library's message box: an error box shown through the desktop's zenity program.
#pragma once

#include <functional>
#include <string>

namespace Quorvex {
namespace HXPUtils {
namespace DialogBoxUtils {

// Shows an error box with title, a bold header, the message below it and one button labelled
// okLabel, and waits until it is closed. zenity is started directly (looked up on PATH) with an
// argument vector, so the texts reach it unchanged whatever characters they hold.
//
// First probes "zenity --version": when it prints nothing (or zenity cannot be started), calls
// onNoZenity and shows nothing. Otherwise shows the box and calls onOk when zenity ends with exit
// status 0 (its button was pressed); any other end calls nothing. Both callbacks must hold a
// target (an empty one throws std::bad_function_call). The last two texts are not used on Linux.
// Writes no log line.
void Display(const std::string& title, const std::string& header, const std::string& message,
             const std::string& okLabel, const std::function<void()>& onOk,
             const std::function<void()>& onNoZenity, const std::string& unusedFirst,
             const std::string& unusedSecond);

}  // namespace DialogBoxUtils
}  // namespace HXPUtils
}  // namespace Quorvex
