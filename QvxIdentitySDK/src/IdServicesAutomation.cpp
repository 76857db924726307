/*
 * Converts two sets of automation settings to and from JSON and passes them, or an automation
 * login, to the SSO client. CallConfig and BackoffConfig each read a document all-or-nothing
 * through the member helpers, write every field back, and report type 1 or 2. IdServicesAutomation
 * answers 3005 when there is no manager instance or no client, and otherwise forwards the call.
 * SetOverridingConfig takes the config's concrete type from the OverridingType argument, so the
 * two must match.
 */
#include "QvxIdentitySDK/IdServicesAutomation.h"

#include <json/json.h>

#include <cstring>
#include <typeinfo>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "SSOPathResolver.h"

namespace Quorvex {
namespace IdentityServices {

namespace {

// Returned when there is no manager or client, and for an OverridingType that is neither known
// value.
constexpr int kClientUnavailable = 3005;

// The members of a document: an object, or null for a document without any.
bool IsDocument(const Json::Value& json) {
    // A null document counts as one without members, so every field takes its default of 0 or "".
    return json.isNull() || json.isObject();
}

// A member that must be a whole number that fits an int; a missing member gives 0.
bool IntMember(const Json::Value& json, const char* key, int& out) {
    // A non-object gives no member, which reads as missing. isInt also checks the range, so
    // 5000000000 is rejected even though it is a whole number.
    const Json::Value* value = json.isObject() ? json.find(key, key + std::strlen(key)) : nullptr;
    if (!value || value->isNull()) {
        out = 0;
        return true;
    }
    // A quoted number such as "5" is refused here, not converted.
    if (!value->isInt())
        return false;
    out = value->asInt();
    return true;
}

// A member that must be a text; a missing member gives "".
bool TextMember(const Json::Value& json, const char* key, std::string& out) {
    const Json::Value* value = json.isObject() ? json.find(key, key + std::strlen(key)) : nullptr;
    if (!value || value->isNull()) {
        out.clear();
        return true;
    }
    if (!value->isString())
        return false;
    out = value->asString();
    return true;
}

}  // namespace

BaseConfig::~BaseConfig() = default;

bool CallConfig::FromJson(const Json::Value& json) {
    // Read into a copy first: a document with one wrong member changes nothing.
    CallConfig read;
    // The checks stop at the first bad member and return false, and the assignments below never
    // run.
    if (!IsDocument(json) || !IntMember(json, "failInterval", read.failInterval) ||
        !IntMember(json, "interval", read.interval) || !IntMember(json, "maxJitter", read.maxJitter) ||
        !IntMember(json, "minJitter", read.minJitter) || !TextMember(json, "url", read.url))
        return false;
    failInterval = read.failInterval;
    interval = read.interval;
    maxJitter = read.maxJitter;
    minJitter = read.minJitter;
    // The url read is swapped in without a copy, and the local copy is discarded.
    url.swap(read.url);
    return true;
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

// GetConfigType tells a CallConfig from a BackoffConfig through a BaseConfig reference.
int CallConfig::GetConfigType() const {
    return 1;
}

bool BackoffConfig::FromJson(const Json::Value& json) {
    BackoffConfig read;
    if (!IsDocument(json) || !IntMember(json, "failThreshold", read.failThreshold) ||
        !IntMember(json, "minBackoffSecs", read.minBackoffSecs) ||
        !IntMember(json, "maxBackoffSecs", read.maxBackoffSecs) ||
        !IntMember(json, "maxJitter", read.maxJitter) || !IntMember(json, "minJitter", read.minJitter))
        return false;
    *this = read;
    return true;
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
    // Login checks for the manager before it looks up the client, so both must be present for the
    // login to go through.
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
        // The reference cast throws std::bad_cast if config is not a CallConfig, before the client
        // is checked.
        CallConfig& call = dynamic_cast<CallConfig&>(config);
        return client ? client->SetCallConfig(call.interval, call.failInterval, call.minJitter,
                                              call.maxJitter, call.url)
                      : kClientUnavailable;
    }
    if (type == OVERRIDING_BACKOFF_CONFIG) {
        // Here too, a config that is not a BackoffConfig throws std::bad_cast rather than
        // returning a code.
        BackoffConfig& backoff = dynamic_cast<BackoffConfig&>(config);
        return client ? client->SetBackoffConfig(backoff.failThreshold, backoff.minBackoffSecs,
                                                 backoff.maxBackoffSecs, backoff.minJitter, backoff.maxJitter)
                      : kClientUnavailable;
    }
    // Any other type sends nothing to the client.
    return kClientUnavailable;
}

}  // namespace IdentityServices
}  // namespace Quorvex
