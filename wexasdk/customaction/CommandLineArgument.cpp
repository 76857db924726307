/*
 * Turns argv into a map from lower-cased name to value, filled at construction and refilled by
 * each SetCommandLineArgument call, then serves lookups, edits and a rejoined listing from that
 * map. Every lookup and edit lower-cases the name first, so names match in any case while values
 * keep the case they were given.
 */
#include "CommandLineArgument.h"

#include "StdStringUtil.h"

CommandLineArgument::CommandLineArgument(int argc, const char** argv, const char* separator) {
    SetCommandLineArgument(argc, argv, separator);
}

CommandLineArgument::~CommandLineArgument() {}

void CommandLineArgument::SetCommandLineArgument(int argc, const char** argv, const char* separator) {
    mArguments.clear();
    // A null separator, an empty one or one that starts with a blank means no splitting.
    const bool hasSeparator = separator != nullptr && *separator != '\0' && *separator != ' ';
    // argv[0] is never stored, so with argc of 1 the map stays empty.
    if (argv == nullptr || argc <= 1)
        return;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        const std::string argument(argv[i]);
        std::vector<std::string> pieces;
        if (hasSeparator) {
            // pieces[0] becomes the name and pieces[1], when present, the value, as the header
            // describes for name<separator>value.
            StdStringUtil::SplitString(pieces, argument, separator, false, 1);
        } else if (!argument.empty()) {
            pieces.push_back(argument);
        }
        if (pieces.empty())
            continue;
        // A repeated name overwrites the earlier entry. A bare name is stored with the empty
        // value, which HasArgument counts as present and GetArgumentValue treats as absent.
        mArguments[StdStringUtil::MakeLower(pieces[0])] = pieces.size() > 1 ? pieces[1] : std::string();
    }
}

std::string CommandLineArgument::GetArgumentValue(const std::string& name, const char* defaultValue) const {
    const auto found = mArguments.find(StdStringUtil::MakeLower(name));
    // For example, "action=" stores ("action", "") and this returns the default instead of the
    // empty value.
    if (found != mArguments.end() && !found->second.empty())
        return found->second;
    return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

bool CommandLineArgument::HasArgument(const std::string& name) const {
    return mArguments.count(StdStringUtil::MakeLower(name)) != 0;
}

bool CommandLineArgument::SetArgumentValue(const std::string& name, const char* value) {
    if (name.empty())
        return false;
    const std::string key = StdStringUtil::MakeLower(name);
    if (value == nullptr)
        return mArguments.erase(key) != 0;
    mArguments[key] = value;
    return true;
}

std::vector<std::string> CommandLineArgument::GetCommandLineArgument(const char* separator) const {
    const std::string joiner = separator != nullptr ? separator : "";
    std::vector<std::string> texts;
    texts.reserve(mArguments.size());
    for (const auto& entry : mArguments) {
        // An entry whose value is empty is listed as the bare name, without the separator.
        texts.push_back(entry.second.empty() ? entry.first : entry.first + joiner + entry.second);
    }
    return texts;
}

std::size_t CommandLineArgument::GetArgumentCount() const {
    return mArguments.size();
}
