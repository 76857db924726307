// XML-to-JSON conversion: rapidxml parses the text in place, rapidjson holds and writes the result.
#include "xml2json.h"

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <rapidxml/rapidxml.hpp>

namespace Xml2Json {

const char* const xml2json_text_additional_name = "#value";

namespace {

using Tables = rapidxml::internal::lookup_tables<0>;

bool IsWhitespace(char c) {
    return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0;
}
bool IsNodeNameChar(char c) {
    return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0;
}
bool IsAttributeNameChar(char c) {
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}

void SkipWhitespace(const char*& p) {
    while (IsWhitespace(*p)) {
        ++p;
    }
}

// True when text starts with prefix; stops at the first difference, so never reads past the
// text's terminator.
bool StartsWith(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

// Moves p past the first occurrence of end; false when the text ends first.
bool SkipPast(const char*& p, const char* end) {
    while (!StartsWith(p, end)) {
        if (*p == '\0') {
            return false;
        }
        ++p;
    }
    p += std::char_traits<char>::length(end);
    return true;
}

// Both the parser and the conversion go one stack frame deeper per nested element, so a hostile
// document could exhaust the stack. Before parsing, walk the text the way the parser (default
// flags) will and refuse it when elements nest deeper than kMaxNestingDepth. Where the parser will
// fail anyway the walk simply stops: the parser then throws its own error at that point, having
// gone no deeper than the walk saw.
void CheckNestingDepth(const char* text) {
    const char* p = text;
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF) {
        p += 3;
    }
    int depth = 0;
    while (true) {
        const char* tagStart = nullptr;
        if (depth == 0) {
            SkipWhitespace(p);
            if (*p != '<') {
                return;  // end of the document, or text outside the root the parser refuses
            }
            tagStart = p++;
        } else {
            // Element contents: text runs until the next '<'.
            while (*p != '\0' && *p != '<') {
                ++p;
            }
            if (*p == '\0') {
                return;
            }
            tagStart = p;
            if (p[1] == '/') {
                p += 2;
                while (IsNodeNameChar(*p)) {
                    ++p;
                }
                SkipWhitespace(p);
                if (*p != '>') {
                    return;
                }
                ++p;
                --depth;
                continue;
            }
            ++p;
        }

        // p is just after '<'.
        if (*p == '?') {
            // Declaration or processing instruction: skipped up to "?>".
            ++p;
            if (!SkipPast(p, "?>")) {
                return;
            }
            continue;
        }
        if (*p == '!') {
            if (StartsWith(p + 1, "--")) {
                p += 3;
                if (!SkipPast(p, "-->")) {
                    return;
                }
                continue;
            }
            if (StartsWith(p + 1, "[CDATA[")) {
                p += 8;
                if (!SkipPast(p, "]]>")) {
                    return;
                }
                continue;
            }
            if (StartsWith(p + 1, "DOCTYPE") && IsWhitespace(p[8])) {
                p += 9;
                while (*p != '>') {
                    if (*p == '\0') {
                        return;
                    }
                    if (*p == '[') {
                        ++p;
                        int brackets = 1;
                        while (brackets > 0) {
                            if (*p == '\0') {
                                return;
                            }
                            if (*p == '[') {
                                ++brackets;
                            } else if (*p == ']') {
                                --brackets;
                            }
                            ++p;
                        }
                    } else {
                        ++p;
                    }
                }
                ++p;
                continue;
            }
            // Any other "<!" construct is skipped up to '>'.
            ++p;
            while (*p != '>') {
                if (*p == '\0') {
                    return;
                }
                ++p;
            }
            ++p;
            continue;
        }

        // An element: name, attributes, then '>' or "/>".
        const char* name = p;
        while (IsNodeNameChar(*p)) {
            ++p;
        }
        if (p == name) {
            return;
        }
        SkipWhitespace(p);
        while (IsAttributeNameChar(*p)) {
            while (IsAttributeNameChar(*p)) {
                ++p;
            }
            SkipWhitespace(p);
            if (*p != '=') {
                return;
            }
            ++p;
            SkipWhitespace(p);
            const char quote = *p;
            if (quote != '\'' && quote != '"') {
                return;
            }
            ++p;
            while (*p != '\0' && *p != quote) {
                ++p;
            }
            if (*p != quote) {
                return;
            }
            ++p;
            SkipWhitespace(p);
        }
        if (*p == '>') {
            ++p;
            if (++depth > kMaxNestingDepth) {
                throw rapidxml::parse_error("element nesting too deep", const_cast<char*>(tagStart));
            }
        } else if (p[0] == '/' && p[1] == '>') {
            p += 2;
        } else {
            return;
        }
    }
}

bool IsTextNode(const rapidxml::xml_node<char>* node) {
    return node != nullptr && node->type() == rapidxml::node_data;
}

std::string NameOf(const rapidjson::Value& name) {
    return std::string(name.GetString(), name.GetStringLength());
}

// Where the members of one object stand, by name, kept in step with the object while its children
// are converted: finding the first member of a name costs a hash lookup instead of a walk over
// every member, so a document with many repeated names converts in linear time.
class MemberPositions {
public:
    explicit MemberPositions(const rapidjson::Value& object) {
        rapidjson::SizeType position = 0;
        for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member, ++position) {
            mPositions[NameOf(member->name)].insert(position);
        }
    }

    void Appended(const std::string& name, rapidjson::SizeType position) {
        mPositions[name].insert(position);
    }

    // Folds childValue into the first member called name, as xml2json_to_array_form does.
    void Fold(const std::string& name, rapidjson::Value& object, rapidjson::Value& childValue,
              rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
        std::set<rapidjson::SizeType>& ofName = mPositions[name];
        rapidjson::Value array(rapidjson::kArrayType);
        if (!ofName.empty()) {
            const rapidjson::SizeType first = *ofName.begin();
            const rapidjson::SizeType last = object.MemberCount() - 1;
            rapidjson::Value::MemberIterator existing = object.MemberBegin() + first;
            rapidjson::Value taken;
            taken = existing->value;
            if (taken.IsArray()) {
                array = taken;
            } else {
                array.PushBack(taken, allocator);
            }
            // Removal moves the last member into the freed place.
            ofName.erase(ofName.begin());
            if (first != last) {
                std::set<rapidjson::SizeType>& ofLast =
                    mPositions[NameOf((object.MemberBegin() + last)->name)];
                ofLast.erase(last);
                ofLast.insert(first);
            }
            object.RemoveMember(existing);
        }
        array.PushBack(childValue, allocator);
        rapidjson::Value memberName(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
        object.AddMember(memberName, array, allocator);
        ofName.insert(object.MemberCount() - 1);
    }

private:
    std::unordered_map<std::string, std::set<rapidjson::SizeType>> mPositions;
};

}  // namespace

void xml2json_add_attributes(rapidxml::xml_node<char>* node, rapidjson::Value& object,
                             rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
    for (rapidxml::xml_attribute<char>* attribute = node->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute()) {
        rapidjson::Value name(attribute->name(), static_cast<rapidjson::SizeType>(attribute->name_size()),
                              allocator);
        rapidjson::Value value(attribute->value(), static_cast<rapidjson::SizeType>(attribute->value_size()),
                               allocator);
        object.AddMember(name, value, allocator);
    }
}

void xml2json_to_array_form(const char* name, rapidjson::Value& object, rapidjson::Value& childValue,
                            rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
    rapidjson::Value memberName(name, allocator);
    rapidjson::Value array(rapidjson::kArrayType);
    rapidjson::Value::MemberIterator existing = object.FindMember(name);
    if (existing != object.MemberEnd()) {
        // Assignment moves: the member is left holding null until it is removed below.
        rapidjson::Value taken;
        taken = existing->value;
        if (taken.IsArray()) {
            array = taken;
        } else {
            array.PushBack(taken, allocator);
        }
        // Removal moves the last member into the freed place, so the name ends up last below.
        object.RemoveMember(existing);
    }
    array.PushBack(childValue, allocator);
    object.AddMember(memberName, array, allocator);
}

void xml2json_traverse_node(rapidxml::xml_node<char>* node, rapidjson::Value& value,
                            rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator) {
    value.SetObject();
    const rapidxml::node_type type = node->type();
    if (type == rapidxml::node_data || type == rapidxml::node_cdata) {
        value.SetString(node->value(), static_cast<rapidjson::SizeType>(node->value_size()), allocator);
        return;
    }
    if (type != rapidxml::node_element) {
        std::cerr << "err data!!" << std::endl;
        return;
    }

    rapidxml::xml_node<char>* firstChild = node->first_node();
    const bool onlyText = IsTextNode(firstChild) && firstChild->next_sibling() == nullptr;
    if (node->first_attribute() != nullptr) {
        if (onlyText) {
            rapidjson::Value name(xml2json_text_additional_name, allocator);
            rapidjson::Value text(firstChild->value(),
                                  static_cast<rapidjson::SizeType>(firstChild->value_size()), allocator);
            value.AddMember(name, text, allocator);
            xml2json_add_attributes(node, value, allocator);
            return;
        }
        xml2json_add_attributes(node, value, allocator);
    } else if (firstChild == nullptr) {
        value.SetNull();
        return;
    } else if (onlyText) {
        value.SetString(firstChild->value(), static_cast<rapidjson::SizeType>(firstChild->value_size()),
                        allocator);
        return;
    }

    std::unordered_map<std::string, int> occurrences;
    MemberPositions positions(value);
    for (rapidxml::xml_node<char>* child = firstChild; child != nullptr; child = child->next_sibling()) {
        const rapidxml::node_type childType = child->type();
        const std::string name = (childType == rapidxml::node_data || childType == rapidxml::node_cdata)
                                     ? std::string(xml2json_text_additional_name)
                                     : std::string(child->name(), child->name_size());
        const int count = ++occurrences[name];
        rapidjson::Value childValue;
        xml2json_traverse_node(child, childValue, allocator);
        if (count > 1) {
            positions.Fold(name, value, childValue, allocator);
        } else {
            rapidjson::Value memberName(name.data(), static_cast<rapidjson::SizeType>(name.size()),
                                        allocator);
            value.AddMember(memberName, childValue, allocator);
            positions.Appended(name, value.MemberCount() - 1);
        }
    }
}

std::string xml2json(const char* xmlText) {
    // The parsed text is the caller's buffer: the parser writes terminators and decoded
    // references into it.
    char* text = const_cast<char*>(xmlText);
    CheckNestingDepth(text);

    // The parser's document embeds a large first memory block: keep it off the stack.
    auto tree = std::make_unique<rapidxml::xml_document<char>>();
    tree->parse<0>(text);

    rapidjson::Document output;
    output.SetObject();
    rapidjson::Document::AllocatorType& allocator = output.GetAllocator();
    for (rapidxml::xml_node<char>* node = tree->first_node(); node != nullptr; node = node->next_sibling()) {
        rapidjson::Value value;
        xml2json_traverse_node(node, value, allocator);
        // Top-level names point into the parsed text, which outlives the writing below.
        rapidjson::Value name(rapidjson::StringRef(node->name(), node->name_size()));
        output.AddMember(name, value, allocator);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    output.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace Xml2Json
