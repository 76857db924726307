// The command-line arguments of the custom action, as a map from name to value.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Arguments of the form name<separator>value. Names are kept lower-cased, each once (a later
// argument with the same name replaces the earlier value); values are kept as given.
class CommandLineArgument {
public:
    CommandLineArgument(int argc, const char** argv, const char* separator);
    ~CommandLineArgument();

    // Refills the map from argv[1] to argv[argc - 1]. A separator that begins with a blank counts as
    // none: every whole argument is then a name with the empty value.
    void SetCommandLineArgument(int argc, const char** argv, const char* separator);

    // The value of the name when it is present and not empty; otherwise the default (null is the
    // empty text).
    std::string GetArgumentValue(const std::string& name, const char* defaultValue) const;

    // Whether the name is present, also with an empty value.
    bool HasArgument(const std::string& name) const;

    // Stores a value under the name (added or replaced); a null value removes the name and answers
    // whether it was present. False for an empty name.
    bool SetArgumentValue(const std::string& name, const char* value);

    // One text per name in map order: the name, then the separator and the value when the value is
    // not empty.
    std::vector<std::string> GetCommandLineArgument(const char* separator) const;

    std::size_t GetArgumentCount() const;

private:
    std::map<std::string, std::string> mArguments;
};
