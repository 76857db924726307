// The JSON tree of the desktop SDK's message interface. A value without an implementation is
// JSON null. Objects and arrays share type 1: a value with members is an object, one with items an
// array. Written as JSON text in rapidjson's pretty form (four-blank indents, keys in byte order,
// characters above U+007F escaped).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "WEXAString.h"

namespace Quorvex {
namespace WEXADesktopSDK {

class JsonValueImpl;

class JsonValue {
public:
    JsonValue() = default;
    JsonValue(int number);                 // NOLINT
    JsonValue(long number);                // NOLINT
    JsonValue(long long number);           // NOLINT
    JsonValue(unsigned int number);        // NOLINT
    JsonValue(unsigned long long number);  // NOLINT
    JsonValue(double number);              // NOLINT
    JsonValue(bool flag);                  // NOLINT
    // A C text would silently become a boolean; strings are set with SetString.
    JsonValue(const char*) = delete;
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    void Clear();
    bool IsNull() const { return mImpl == nullptr; }
    // A string value (type 2); null gives "".
    void SetString(const char* text);
    // Parses the text; an empty text leaves a null value, an unreadable one a value of type 0.
    bool FromJsonString(const WEXAString& text);
    enum ParseResult { kParsed, kUnreadable, kTooManyValues, kTooLarge };
    // The same for length bytes; with maxValues above 0, a text of more values (objects, arrays
    // and scalars; keys not counted) stops the parse there and counts as unreadable; with maxBytes
    // above 0, so does a text whose tree would take more memory than that (kTooLarge).
    ParseResult FromJsonText(const char* text, size_t length, size_t maxValues, size_t maxBytes = 0);

    explicit operator bool() const;
    operator double() const;
    // Truncated toward zero; NaN gives 0 and numbers beyond the range the nearest limit.
    operator long long() const;
    operator int() const;
    operator WEXAString() const;

    WEXAString GetJsonString() const;
    int GetCount() const;
    bool IsArray() const;
    bool HasKey(const WEXAString& key) const;
    JsonValue GetKeyList() const;
    int Compare(const JsonValue& other) const;
    JsonValue Find(const JsonValue& value) const;

    const JsonValue& operator[](int index) const;
    const JsonValue& operator[](const WEXAString& key) const;
    const JsonValue& operator[](const char* key) const { return (*this)[WEXAString(key)]; }
    JsonValue& operator[](int index);
    JsonValue& operator[](const WEXAString& key);
    JsonValue& operator[](const char* key) { return (*this)[WEXAString(key)]; }

    int Insert(const JsonValue& value, int index, bool unique);
    int Remove(int index, int count);
    bool RemoveKey(const WEXAString& key);
    bool Merge(const JsonValue& other, bool overwrite);

    JsonValueImpl* GetImpl() const { return mImpl; }
    // Gives the value an implementation of type 0 when it has none.
    JsonValueImpl& EnsureImpl();

private:
    JsonValueImpl* mImpl = nullptr;
};

// The items or members of a value, made on first change: a value that has none (most values of
// a tree) holds one pointer for them instead of an empty container. Reading an absent container
// reads an empty one.
template <typename Container>
class LazyContainer {
public:
    typedef typename Container::iterator iterator;
    typedef typename Container::const_iterator const_iterator;

    LazyContainer() = default;
    LazyContainer(const LazyContainer& other) : mContainer(Copy(other)) {}
    LazyContainer& operator=(const LazyContainer& other) {
        if (this != &other) {
            mContainer.reset(Copy(other));
        }
        return *this;
    }
    LazyContainer(LazyContainer&&) noexcept = default;
    LazyContainer& operator=(LazyContainer&&) noexcept = default;

    bool empty() const { return mContainer == nullptr || mContainer->empty(); }
    size_t size() const { return mContainer == nullptr ? 0 : mContainer->size(); }
    void clear() { mContainer.reset(); }
    const_iterator begin() const { return View().begin(); }
    const_iterator end() const { return View().end(); }
    // Without a container these lead into an empty one that is never changed.
    iterator begin() { return mContainer == nullptr ? Empty().begin() : mContainer->begin(); }
    iterator end() { return mContainer == nullptr ? Empty().end() : mContainer->end(); }

    const Container& View() const { return mContainer == nullptr ? Empty() : *mContainer; }
    Container& Mutable() {
        if (mContainer == nullptr) {
            mContainer.reset(new Container());
        }
        return *mContainer;
    }

    template <typename... Arguments>
    void emplace_back(Arguments&&... arguments) {
        Mutable().emplace_back(std::forward<Arguments>(arguments)...);
    }
    template <typename Value>
    void push_back(Value&& value) {
        Mutable().push_back(std::forward<Value>(value));
    }
    typename Container::reference back() { return Mutable().back(); }
    iterator erase(iterator first, iterator last) {
        return mContainer == nullptr ? first : mContainer->erase(first, last);
    }
    template <typename Key>
    size_t erase(const Key& key) {
        return mContainer == nullptr ? 0 : mContainer->erase(key);
    }
    template <typename Value>
    iterator insert(iterator position, Value&& value) {
        return Mutable().insert(position, std::forward<Value>(value));
    }
    template <typename Key>
    decltype(auto) operator[](const Key& key) {
        return Mutable()[key];
    }
    template <typename Key>
    decltype(auto) operator[](const Key& key) const {
        return View()[key];
    }
    template <typename Key>
    const_iterator find(const Key& key) const {
        return View().find(key);
    }
    template <typename Key>
    size_t count(const Key& key) const {
        return View().count(key);
    }

private:
    static Container& Empty() {
        static Container empty;
        return empty;
    }
    static Container* Copy(const LazyContainer& other) {
        return other.empty() ? nullptr : new Container(*other.mContainer);
    }
    std::unique_ptr<Container> mContainer;
};

class JsonValueImpl {
public:
    enum Type { kNull = 0, kObject = 1, kString = 2, kNumber = 3, kBoolean = 4 };

    JsonValueImpl() = default;
    explicit JsonValueImpl(double number) : type(kNumber), number(number) {}
    explicit JsonValueImpl(const char* value) : type(kString), text(value == nullptr ? "" : value) {}
    explicit JsonValueImpl(bool flag) : type(kBoolean), number(flag ? 1 : 0) {}
    JsonValueImpl(const JsonValueImpl& other) = default;

    explicit operator bool() const;
    const JsonValue& operator[](int index) const;
    JsonValue& operator[](int index);
    const JsonValue& operator[](const std::string& key) const;
    JsonValue& operator[](const std::string& key);
    int GetCount() const;
    bool IsArray() const { return !items.empty(); }
    bool HasKey(const std::string& key) const { return members.count(key) != 0; }
    std::set<WEXAString> GetKeys() const;
    bool RemoveKey(const std::string& key) { return members.erase(key) != 0; }
    int Remove(int index, int count);
    int Insert(const JsonValue& value, int index);
    JsonValue Find(const JsonValue& value) const;
    int Compare(const JsonValueImpl& other) const;
    std::string GetJsonString() const;
    bool FromString(const std::string& text);

    int type = kNull;
    double number = 0;
    std::string text;
    LazyContainer<std::vector<JsonValue>> items;
    LazyContainer<std::map<std::string, JsonValue>> members;
};

class JsonValueConversion {
public:
    static std::string GetJsonString(const JsonValueImpl* value);
    // The same text, made only when it is at most maxBytes long: false (and an empty text) for a
    // longer one, which is never made whole. The text is made in a buffer of its exact length.
    static bool GetJsonString(const JsonValueImpl* value, size_t maxBytes, std::string& text);
    // document: rapidjson::Document*, target: rapidjson::Value*.
    static void GetJsonData(void* document, void* target, const JsonValueImpl* value);
    static bool FromString(const std::string& text, JsonValueImpl& value);
    static JsonValue::ParseResult FromText(const char* text, size_t length, size_t maxValues,
                                           JsonValueImpl& value, size_t maxBytes = 0);
    // source: const rapidjson::Value*.
    static void FromJsonData(JsonValueImpl& value, const void* source);
    static void UpdateFromJsonData(JsonValue& value, const void* source);
};

// The library's one null value, handed out by lookups that find nothing.
extern const JsonValue sNullValue;

// The member at a key path of one or two keys split at the separator characters ("." when null or
// empty). The const form answers sNullValue for a missing step; the other creates the steps.
const JsonValue& JsonValue_GetValueFromKeys(const JsonValue& value, std::string path, int limit,
                                            const char* separator);
JsonValue& JsonValue_GetValueFromKeys(JsonValue& value, std::string path, int limit, const char* separator);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
