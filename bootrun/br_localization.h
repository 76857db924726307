// The launcher's user-visible texts in the user's language, read from
// <launcher folder>/SetupRes/locale/<locale>/strings.json with "en-US" as the fallback, and the
// localised address of the support page for update bundles.
#pragma once

#include <string>
#include <unordered_map>

class BRLocalization {
public:
    // Chooses the locale and loads its texts.
    BRLocalization();
    ~BRLocalization();

    // Chooses the locale file and loads its texts; a missing or broken file leaves no texts.
    void Initialize();

    // The text stored under key; an empty text (and an error line) when there is none.
    std::string GetLocalizedString(const std::string& key);

    // The support page address for the chosen locale (the locale in small letters at its end).
    std::string GetLocalizedSupportMUrl();

private:
    std::string supportBaseUrl;
    std::unordered_map<std::string, std::string> texts;
    std::string locale;
};
