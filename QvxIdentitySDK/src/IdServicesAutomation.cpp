#include "QvxIdentitySDK/IdServicesAutomation.h"

#include <json/json.h>

#include <typeinfo>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

namespace {

constexpr int kClientUnavailable = 3005;

int IntMember(const Json::Value& json, const char* key) {
    const Json::Value& value = json[key];
    return value.isNull() ? 0 : value.asInt();
}

}  // namespace

BaseConfig::~BaseConfig() = default;

void CallConfig::FromJson(const Json::Value& json) {
    failInterval = IntMember(json, "failInterval");
    interval = IntMember(json, "interval");
    maxJitter = IntMember(json, "maxJitter");
    minJitter = IntMember(json, "minJitter");
    const Json::Value& value = json["url"];
    url = value.isNull() ? std::string() : value.asString();
}

Json::Value CallConfig::ToJson() const {
    Json::Value json(Json::objectValue);
    json["interval"] = interval;
    json["failInterval"] = failInterval;
    json["minJitter"] = minJitter;
    json["maxJitter"] = maxJitter;
    json["url"] = url;
    return json;
}

int CallConfig::GetConfigType() const {
    return 1;
}

void BackoffConfig::FromJson(const Json::Value& json) {
    failThreshold = IntMember(json, "failThreshold");
    minBackoffSecs = IntMember(json, "minBackoffSecs");
    maxBackoffSecs = IntMember(json, "maxBackoffSecs");
    maxJitter = IntMember(json, "maxJitter");
    minJitter = IntMember(json, "minJitter");
}

Json::Value BackoffConfig::ToJson() const {
    Json::Value json(Json::objectValue);
    json["failThreshold"] = failThreshold;
    json["minBackoffSecs"] = minBackoffSecs;
    json["maxBackoffSecs"] = maxBackoffSecs;
    json["minJitter"] = minJitter;
    json["maxJitter"] = maxJitter;
    return json;
}

int BackoffConfig::GetConfigType() const {
    return 2;
}

int IdServicesAutomation::Login(const wchar_t* first, const wchar_t* second, bool flag,
                                const wchar_t* third) {
    if (!IdServicesMgr::GetInstance())
        return kClientUnavailable;
    ISSOClient* client = SSOPathResolver::GetSSOClient();
    return client ? client->AutomationLogin(first, second, flag, third) : kClientUnavailable;
}

int IdServicesAutomation::SetOverridingConfig(BaseConfig& config, OverridingType type) {
    if (!IdServicesMgr::GetInstance())
        return kClientUnavailable;
    ISSOClient* client = SSOPathResolver::GetSSOClient();
    if (type == OVERRIDING_CALL_CONFIG) {
        CallConfig& call = dynamic_cast<CallConfig&>(config);
        return client ? client->SetCallConfig(call.interval, call.failInterval, call.minJitter,
                                              call.maxJitter, call.url)
                      : kClientUnavailable;
    }
    if (type == OVERRIDING_BACKOFF_CONFIG) {
        BackoffConfig& backoff = dynamic_cast<BackoffConfig&>(config);
        return client ? client->SetBackoffConfig(backoff.failThreshold, backoff.minBackoffSecs,
                                                 backoff.maxBackoffSecs, backoff.minJitter, backoff.maxJitter)
                      : kClientUnavailable;
    }
    return kClientUnavailable;
}

}  // namespace IdentityServices
}  // namespace Quorvex
