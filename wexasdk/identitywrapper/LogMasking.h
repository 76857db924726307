// Log texts of messages never carry an access token in the clear.
#pragma once

#include <string>

namespace Quorvex {
namespace WEXADesktopSDK {

// The text with the string value of every "access_token" key replaced by "***". Works on any
// text, JSON or not: every quoted key followed by a colon is looked at, escapes in keys included.
std::string MaskAccessTokens(const std::string& text);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
