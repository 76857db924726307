// IdServicesAutomation: a login with given values and the overriding of the client plug-in
// module's call and back-off settings, described by CallConfig and BackoffConfig.
#pragma once

#include <cstdint>
#include <string>

#include "IdServicesExport.h"

namespace Json {
class Value;
}

namespace Quorvex {
namespace IdentityServices {

class QVX_IDSDK_EXPORT BaseConfig {
public:
    virtual ~BaseConfig();
    // Sets the members from the keys of json (an object, or null for none); a missing or null key
    // gives 0 or the empty text. Never throws: a document of another type, a number that is not a
    // whole int (1e20, 3000000000, "10") or a "url" that is not a text leaves every member as it
    // was and answers false.
    virtual bool FromJson(const Json::Value& json) = 0;
    virtual Json::Value ToJson() const = 0;
    virtual int GetConfigType() const = 0;  // 1 CallConfig, 2 BackoffConfig
};

// Keys "interval", "failInterval", "minJitter", "maxJitter", "url".
class QVX_IDSDK_EXPORT CallConfig : public BaseConfig {
public:
    bool FromJson(const Json::Value& json) override;
    Json::Value ToJson() const override;
    int GetConfigType() const override;

    int interval = 0;
    int failInterval = 0;
    int minJitter = 0;
    int maxJitter = 0;
    std::string url;
};

// Keys "failThreshold", "minBackoffSecs", "maxBackoffSecs", "minJitter", "maxJitter".
class QVX_IDSDK_EXPORT BackoffConfig : public BaseConfig {
public:
    bool FromJson(const Json::Value& json) override;
    Json::Value ToJson() const override;
    int GetConfigType() const override;

    int failThreshold = 0;
    int minBackoffSecs = 0;
    int maxBackoffSecs = 0;
    int minJitter = 0;
    int maxJitter = 0;
};

class QVX_IDSDK_EXPORT IdServicesAutomation {
public:
    enum OverridingType : std::int32_t {
        OVERRIDING_CALL_CONFIG = 0,     // a CallConfig is expected
        OVERRIDING_BACKOFF_CONFIG = 1,  // a BackoffConfig is expected
    };

    // 3005 without a manager instance or the module's client; otherwise the module's answer.
    static int Login(const wchar_t* first, const wchar_t* second, bool flag, const wchar_t* third);
    // Passes the record to the module. A record of the wrong class for type throws std::bad_cast;
    // 3005 without a manager instance, without the module's client or for another type.
    static int SetOverridingConfig(BaseConfig& config, OverridingType type);
};

}  // namespace IdentityServices
}  // namespace Quorvex
