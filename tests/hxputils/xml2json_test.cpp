#include "xml2json.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidxml/rapidxml.hpp>

namespace {

// The converter parses in place, so every call gets its own writable copy.
std::string Convert(const std::string& xml) {
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    return Xml2Json::xml2json(buffer.data());
}

std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) {
        xml += "<e>";
    }
    for (int i = 0; i < depth; ++i) {
        xml += "</e>";
    }
    return xml;
}

struct Case {
    const char* xml;
    const char* json;
};

TEST(Xml2Json, ConvertsByTheFixedMapping) {
    const Case cases[] = {
        // The documented examples.
        {"<a/>", R"({"a":null})"},
        {"<a>  </a>", R"({"a":null})"},
        {"<a> 1.5 </a>", R"({"a":" 1.5 "})"},
        {"<a id='7'/>", R"({"a":{"id":"7"}})"},
        {"<a id='7'>x</a>", R"({"a":{"#value":"x","id":"7"}})"},
        {"<a id='7'><![CDATA[x]]></a>", R"({"a":{"id":"7","#value":"x"}})"},
        {"<a><![CDATA[x]]></a>", R"({"a":{"#value":"x"}})"},
        {"<a id='7'><b>x</b></a>", R"({"a":{"id":"7","b":"x"}})"},
        {"<a><b>1</b><b>2</b><b>3</b></a>", R"({"a":{"b":["1","2","3"]}})"},
        {"<r><a>1</a><b>2</b><a>3</a><c/><a>4</a></r>", R"({"r":{"b":"2","c":null,"a":["1","3","4"]}})"},
        {"<p>x<b>y</b>z</p>", R"({"p":{"b":"y","#value":["x","z"]}})"},
        {"<p>x<!-- c -->y</p>", R"({"p":{"#value":["x","y"]}})"},
        // Texts are never typed.
        {"<n>42</n>", R"({"n":"42"})"},
        {"<b>true</b>", R"({"b":"true"})"},
        // Attribute and child of the same name, then the name repeating among the children.
        {"<a id='1'><id>2</id></a>", R"({"a":{"id":"1","id":"2"}})"},
        {"<a id='1'><id>2</id><id>3</id></a>", R"({"a":{"id":"2","id":["1","3"]}})"},
        // Attributes with a text run beside other children: attributes first, then the children.
        {"<a id='1'>x<b/></a>", R"({"a":{"id":"1","#value":"x","b":null}})"},
        // A repeated attribute is kept twice; folded arrays hold null and objects as well.
        {"<a b='1' b='2'/>", R"({"a":{"b":"1","b":"2"}})"},
        {"<r><b/><b>1</b><b><c/></b></r>", R"({"r":{"b":[null,"1",{"c":null}]}})"},
        // Entities, mismatched closing tags, escaping.
        {"<a t='x&amp;y'>&lt;</a>", R"({"a":{"#value":"<","t":"x&y"}})"},
        {"<a>&#65;&#x42;&quot;&apos;&gt;</a>", R"({"a":"AB\"'>"})"},
        {"<a>x</b>", R"({"a":"x"})"},
        {"<a>x\ny</a>", R"({"a":"x\ny"})"},
        {"<a>\n</a>", R"({"a":null})"},
        {"<a>q\"b\\s\x01\t</a>", R"({"a":"q\"b\\s\u0001\t"})"},
        {"<a>Gr\xC3\xBC\xC3\x9F"
         "e</a>",
         "{\"a\":\"Gr\xC3\xBC\xC3\x9F"
         "e\"}"},
        // Top level: one member per node, never folded.
        {"<a/><a/>", R"({"a":null,"a":null})"},
        {"<a/><b>1</b>", R"({"a":null,"b":"1"})"},
        {"<![CDATA[c]]><a/>", R"({"":"c","a":null})"},
        // Skipped constructs and empty documents.
        {"\xEF\xBB\xBF<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a ANY>]><?pi x?><!-- c --><a/>",
         R"({"a":null})"},
        {"", "{}"},
        {"  \n ", "{}"},
        {"<?xml version='1.0'?><!-- only a comment -->", "{}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.xml), c.json) << "XML: " << c.xml;
    }
}

TEST(Xml2Json, InstallerVersionFileShape) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<model>\n"
        "  <delivery>\n"
        "    <hxp>\n"
        "      <location>/usr/local/Quorvex/QvTOVR/V1</location>\n"
        "      <version>1.16.2</version>\n"
        "    </hxp>\n"
        "  </delivery>\n"
        "</model>\n";
    EXPECT_EQ(
        Convert(xml),
        R"({"model":{"delivery":{"hxp":{"location":"/usr/local/Quorvex/QvTOVR/V1","version":"1.16.2"}}}})");
    EXPECT_EQ(Convert("<model><delivery><hxp location='/opt/x' version='1.2'/></delivery></model>"),
              R"({"model":{"delivery":{"hxp":{"location":"/opt/x","version":"1.2"}}}})");
}

TEST(Xml2Json, MalformedInputThrowsTheParserError) {
    const char* malformed[] = {
        "text<a/>",           // text outside the root element
        "<a/>text",           // text after it
        "<a",                 // missing closing bracket
        "<a>",                // ends inside an element
        "<a><b></a>",         // ends inside an element
        "<a><!-- x</a>",      // unterminated comment
        "<a><![CDATA[x</a>",  // unterminated CDATA section
        "<a b></a>",          // attribute without value
        "<a b='1></a>",       // unterminated attribute value
        "</a>",               // closing tag without element
    };
    for (const char* xml : malformed) {
        EXPECT_THROW(Convert(xml), rapidxml::parse_error) << "XML: " << xml;
    }
}

TEST(Xml2Json, NestingIsBoundedInsteadOfExhaustingTheStack) {
    const int bound = Xml2Json::kMaxNestingDepth;
    EXPECT_EQ(bound, 256);

    // At the bound the document converts; the innermost element is null.
    const std::string atBound = Convert(Nested(bound));
    EXPECT_EQ(atBound.size(), bound * std::string("{\"e\":").size() + std::string("null").size() + bound);
    EXPECT_NE(atBound.find("{\"e\":null}"), std::string::npos);

    // One level more is malformed input.
    EXPECT_THROW(Convert(Nested(bound + 1)), rapidxml::parse_error);

    // Far too deep, and in the forms a hostile file could take: unclosed elements, elements with
    // attributes, names holding quote characters (part of the name for the parser).
    EXPECT_THROW(Convert(Nested(1000000)), rapidxml::parse_error);
    std::string unclosed;
    for (int i = 0; i < 1000000; ++i) {
        unclosed += "<e a='>' b=\"/>\">";
    }
    EXPECT_THROW(Convert(unclosed), rapidxml::parse_error);
    std::string quoted = "<a\"x>";
    for (int i = 0; i < 1000000; ++i) {
        quoted += "<b>";
    }
    EXPECT_THROW(Convert(quoted), rapidxml::parse_error);

    // Siblings, comments, CDATA and self-closing elements add no depth.
    std::string wide = "<r>";
    for (int i = 0; i < 10000; ++i) {
        wide += "<e/><!-- <e> --><![CDATA[<e>]]><?p <e> ?>";
    }
    wide += "</r>";
    EXPECT_NO_THROW(Convert(wide));

    // Quoted '>' and "/>" inside attribute values are no tag ends.
    EXPECT_EQ(Convert("<a x='>' y=\"/>\"><b/></a>"), R"({"a":{"x":">","y":"/>","b":null}})");
}

TEST(Xml2Json, DepthErrorPointsIntoTheText) {
    std::string xml = Nested(Xml2Json::kMaxNestingDepth + 1);
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    try {
        Xml2Json::xml2json(buffer.data());
        FAIL() << "no error";
    } catch (const rapidxml::parse_error& error) {
        EXPECT_EQ(error.where<char>(), buffer.data() + 3 * Xml2Json::kMaxNestingDepth);
        EXPECT_STRNE(error.what(), "");
    }
}

TEST(Xml2Json, FoldsRepeatedNamesIntoArrays) {
    rapidjson::Document document;
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("a", "1", allocator);
    object.AddMember("b", "2", allocator);
    object.AddMember("c", "3", allocator);

    rapidjson::Value child("4", allocator);
    Xml2Json::xml2json_to_array_form("a", object, child, allocator);
    // The last member takes the folded member's place; the array goes to the end.
    ASSERT_EQ(object.MemberCount(), 3u);
    EXPECT_STREQ(object.MemberBegin()->name.GetString(), "c");
    EXPECT_STREQ((object.MemberBegin() + 1)->name.GetString(), "b");
    const rapidjson::Value& folded = (object.MemberBegin() + 2)->value;
    ASSERT_TRUE(folded.IsArray());
    ASSERT_EQ(folded.Size(), 2u);
    EXPECT_STREQ(folded[0].GetString(), "1");
    EXPECT_STREQ(folded[1].GetString(), "4");

    rapidjson::Value another("5", allocator);
    Xml2Json::xml2json_to_array_form("a", object, another, allocator);
    ASSERT_EQ(object.MemberCount(), 3u);
    EXPECT_EQ((object.MemberBegin() + 2)->value.Size(), 3u);
}

// The folding rule on a plain list of members: the first member of the name is taken (an array
// grows, anything else becomes the first element), the last member moves into its place and the
// array goes to the end. Values are kept as JSON texts.
struct ModelMember {
    std::string name;
    bool isArray = false;
    std::vector<std::string> items;  // the elements of an array, or the one value
};

std::string ModelJson(const std::vector<ModelMember>& members) {
    std::string json = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        json += (i ? ",\"" : "\"") + members[i].name + "\":";
        if (members[i].isArray) {
            json += "[";
            for (size_t j = 0; j < members[i].items.size(); ++j) {
                json += (j ? "," : "") + members[i].items[j];
            }
            json += "]";
        } else {
            json += members[i].items[0];
        }
    }
    return json + "}";
}

// Documents with repeated attributes, attributes named like children, repeated children and text
// runs between them convert as the rule says, member order included.
TEST(Xml2Json, RepeatedNamesFoldLikeThePlainRule) {
    std::mt19937 random(20240611);
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g"};
    for (int document = 0; document < 300; ++document) {
        std::string xml = "<r";
        std::vector<ModelMember> model;
        const int attributes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < attributes; ++i) {
            const std::string name = names[random() % names.size()];
            const std::string value = "v" + std::to_string(i);
            xml += " " + name + "='" + value + "'";
            model.push_back({name, false, {"\"" + value + "\""}});
        }
        xml += ">";
        std::map<std::string, int> seen;
        const int children = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < children; ++i) {
            std::string name;
            std::string json;
            const unsigned kind = random() % 6;
            if (kind == 0 && (xml.back() == '>')) {
                name = "#value";
                xml += "t" + std::to_string(i);
                json = "\"t" + std::to_string(i) + "\"";
            } else {
                name = names[random() % names.size()];
                if (kind == 1) {
                    xml += "<" + name + "/>";
                    json = "null";
                } else {
                    xml += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
                    json = "\"" + std::to_string(i) + "\"";
                }
            }
            if (++seen[name] == 1) {
                model.push_back({name, false, {json}});
                continue;
            }
            size_t first = 0;
            while (model[first].name != name) {
                ++first;
            }
            ModelMember folded{name, true, model[first].items};
            folded.items.push_back(json);
            model[first] = model.back();
            model.pop_back();
            model.push_back(folded);
        }
        xml += "</r>";
        EXPECT_EQ(Convert(xml), "{\"r\":" + ModelJson(model) + "}") << xml;
    }
}

// Many names, each repeated: every fold finds its member without walking the others, and the
// result keeps the rule's order.
TEST(Xml2Json, ManyRepeatedNames) {
    const int names = 20000;
    std::string xml = "<r>";
    std::string json = "{\"r\":{";
    for (int i = 0; i < names; ++i) {
        const std::string name = "n" + std::to_string(i);
        xml += "<" + name + ">x</" + name + "><" + name + "/>";
        json += (i ? ",\"" : "\"") + name + "\":[\"x\",null]";
    }
    xml += "</r>";
    json += "}}";
    EXPECT_EQ(Convert(xml), json);
}

TEST(Xml2Json, OtherNodeKindsAreReportedOnStandardError) {
    rapidxml::xml_document<char> tree;
    rapidxml::xml_node<char>* comment = tree.allocate_node(rapidxml::node_comment, nullptr, "c");
    rapidjson::Document document;
    rapidjson::Value value("x");
    testing::internal::CaptureStderr();
    Xml2Json::xml2json_traverse_node(comment, value, document.GetAllocator());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "err data!!\n");
    EXPECT_TRUE(value.IsObject());
    EXPECT_EQ(value.MemberCount(), 0u);
}

}  // namespace
