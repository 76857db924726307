// Value types that the identity SDK passes between the application and the client plug-in module
// without looking into them. Every enumeration is 32 bits wide; the values of Server, ApiFeature
// and IdServicesEvent are the module's.
#pragma once

#include <cstdint>

namespace Quorvex {

namespace IDSDKLog {
// Level of the SDK's log messages, shared with the plug-in's logger.
enum LogLevel : std::int32_t {
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_WARNING = 4,
    LOG_LEVEL_INFO = 8,
};
}  // namespace IDSDKLog

namespace StdUtil {
// The module's schedule of access-token refresh retries, four 64-bit words that the SDK only
// passes on; without the module it is all zero.
struct RetrySchedule {
    std::int64_t words[4] = {0, 0, 0, 0};
};
}  // namespace StdUtil

namespace IdentityServices {

// Identity server selector (the identity wrapper uses 0 and 1).
enum Server : std::int32_t {
    SERVER_UNKNOWN = -1,  // answered when there is no plug-in to ask
};

// Optional operations of the module.
enum ApiFeature : std::int32_t {
    API_FEATURE_ID_TOKEN = 2,  // ISSOClient::GetOAuth2IdToken
};

namespace IdServicesConsts {
// Events the module raises.
enum IdServicesEvent : std::int32_t {
    ID_SERVICES_EVENT_NONE = 0,
};
}  // namespace IdServicesConsts

}  // namespace IdentityServices
}  // namespace Quorvex
