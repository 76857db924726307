/*
 * Holds JSON as a tree of owned JsonValueImpl nodes: a JsonValue whose mImpl is null is JSON null,
 * and every node carries a type tag, a number, a text, an item vector and a member map. Text is
 * parsed by feeding rapidjson reader events into TreeBuilder, which builds nodes in place and
 * enforces depth, value-count and memory bounds. Output goes through WriteTree to a pretty writer
 * with ASCII escaping, after any ill-formed UTF-8 has been mended. Const accessors answer absent
 * paths with the shared sNullValue, while non-const ones create nodes on demand. GetJsonData and
 * FromJsonData convert to and from rapidjson DOM values.
 */
#include "JsonValue.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "StdStringUtil.h"

namespace Quorvex {
namespace WEXADesktopSDK {

// Every const lookup that finds nothing returns a reference to this, so it lives for the whole
// program and stays null.
const JsonValue sNullValue;

namespace {

// Deeper documents are refused as unreadable: parsing, copying and writing are recursive, and a
// message of a few kilobytes of brackets must not exhaust the host's stack.
constexpr int kMaxJsonDepth = 256;

// Back to a fresh value (type 0, nothing in it).
void ResetImpl(JsonValueImpl& value) {
    value.type = JsonValueImpl::kNull;
    value.number = 0;
    value.text.clear();
    value.items.clear();
    value.members.clear();
}

// Builds the tree straight from the parser's events: the text is read once and no second tree
// is made. Refuses deeper documents and, with a limit, documents of more values.
class TreeBuilder {
public:
    // A maxValues or maxBytes of 0 means no limit (see Charge and Place).
    TreeBuilder(JsonValueImpl& root, size_t maxValues, size_t maxBytes)
        : mRoot(root), mMaxValues(maxValues), mMaxBytes(maxBytes) {}

    // A JSON null still counts against maxValues, but Place gives it no node.
    bool Null() {
        JsonValueImpl* value = nullptr;
        return Place(true, &value);
    }
    bool Bool(bool flag) {
        JsonValueImpl* value = nullptr;
        if (!Place(false, &value)) {
            return false;
        }
        value->type = JsonValueImpl::kBoolean;
        value->number = flag ? 1 : 0;
        return true;
    }
    // Every integer is stored as a double, so integers beyond 2^53 lose precision; for example,
    // 9007199254740993 is stored as 9007199254740992.
    bool Int(int number) { return Number(static_cast<double>(number)); }
    bool Uint(unsigned number) { return Number(static_cast<double>(number)); }
    bool Int64(int64_t number) { return Number(static_cast<double>(number)); }
    bool Uint64(uint64_t number) { return Number(static_cast<double>(number)); }
    bool Double(double number) { return Number(number); }
    // Returning false ends the parse. The reader calls this only when numbers are parsed as
    // strings, which FromText does not request.
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType, bool) {
        JsonValueImpl* value = nullptr;
        if (!Place(false, &value)) {
            return false;
        }
        value->type = JsonValueImpl::kString;
        value->text = text;  // a text holding an escaped zero byte ends there
        // Only text too long for the string's inline buffer is charged; see HeapText.
        return Charge(HeapText(value->text.size()));
    }
    bool StartObject() { return Open(false); }
    bool Key(const char* text, rapidjson::SizeType, bool) {
        // Only the key is recorded here. The member itself is made by the next value's Place, so a
        // key repeated in the text replaces the earlier member.
        mFrames.back().key = text;  // a key holding an escaped zero byte ends there
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        // The reader sends balanced start and end events, so there is always a frame to pop here.
        mFrames.pop_back();
        return true;
    }
    bool StartArray() { return Open(true); }
    bool EndArray(rapidjson::SizeType) {
        mFrames.pop_back();
        return true;
    }

    bool TooManyValues() const { return mTooMany; }
    bool TooLarge() const { return mTooLarge; }

private:
    struct Frame {
        JsonValueImpl* value;
        bool isArray;
        std::string key;
    };

    bool Number(double number) {
        JsonValueImpl* value = nullptr;
        if (!Place(false, &value)) {
            return false;
        }
        value->type = JsonValueImpl::kNumber;
        value->number = number;
        return true;
    }

    bool Open(bool isArray) {
        // At 256 open containers, a further one is refused. Neither limit flag gets set, so
        // FromText reports kUnreadable.
        if (mFrames.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            return false;
        }
        JsonValueImpl* value = nullptr;
        if (!Place(false, &value)) {
            return false;
        }
        // Arrays are tagged kObject as well; whether items or members are filled is what tells
        // them apart.
        value->type = JsonValueImpl::kObject;
        mFrames.push_back(Frame{value, isArray, std::string()});
        return Charge(kBlock +
                      (isArray ? sizeof(std::vector<JsonValue>) : sizeof(std::map<std::string, JsonValue>)));
    }

    // What the tree takes in memory, counted as it grows, with the allocator's share of each
    // block: a request is refused before its tree passes the bound.
    static constexpr size_t kBlock = 16;
    // Texts under 16 characters are taken to fit in the string's inline buffer and cost nothing.
    // For example, a 20-character text costs 20 + 1 + 16 = 37 bytes.
    static size_t HeapText(size_t length) { return length < 16 ? 0 : length + 1 + kBlock; }
    // Failing here makes the builder return false, which ends the parse. FromText then sees
    // TooLarge and answers kTooLarge.
    bool Charge(size_t bytes) {
        mBytes += bytes;
        if (mMaxBytes != 0 && mBytes > mMaxBytes) {
            mTooLarge = true;
            return false;
        }
        return true;
    }

    // The place of the next value: the root, the next item or the member of the last key. A null
    // member or item is a value without implementation, as JSON null is everywhere in the tree.
    bool Place(bool isNull, JsonValueImpl** value) {
        // The count grows only when a limit is set. With maxValues 3, the fourth value (containers
        // and nulls included) sets mTooMany and stops the parse.
        if (mMaxValues != 0 && ++mCount > mMaxValues) {
            mTooMany = true;
            return false;
        }
        if (mFrames.empty()) {
            // Setting kObject here is a placeholder: Bool, String, Number and Open all overwrite
            // the type straight after.
            ResetImpl(mRoot);
            mRoot.type = isNull ? JsonValueImpl::kNull : JsonValueImpl::kObject;
            *value = &mRoot;
            return true;
        }
        Frame& frame = mFrames.back();
        JsonValue* slot = nullptr;
        // A null costs no node, only its slot in the container.
        size_t cost = isNull ? 0 : sizeof(JsonValueImpl) + kBlock;
        if (frame.isArray) {
            frame.value->items.emplace_back();
            slot = &frame.value->items.back();
            cost += 2 * sizeof(JsonValue);  // the vector's room doubles as it grows
        } else {
            // A repeated key reuses the same map slot.
            slot = &frame.value->members[frame.key];
            cost += 4 * sizeof(void*) + sizeof(std::pair<const std::string, JsonValue>) + kBlock +
                    HeapText(frame.key.size());
        }
        // Clearing the slot drops whatever an earlier value under the same key left behind.
        slot->Clear();
        *value = isNull ? nullptr : &slot->EnsureImpl();
        return Charge(cost);
    }

    JsonValueImpl& mRoot;
    size_t mMaxValues;
    size_t mMaxBytes;
    size_t mCount = 0;
    size_t mBytes = 0;
    bool mTooMany = false;
    bool mTooLarge = false;
    std::vector<Frame> mFrames;
};

// The text with every byte that does not start a well-formed UTF-8 sequence replaced by U+FFFD, so
// that the writer (which escapes every character above U+007F) never stops inside a string.
std::string WellFormedUtf8(const std::string& text) {
    // Leading bytes C0, C1 and F5 to FF never start a sequence, so their length stays 0 and they
    // are replaced. For example, C3 followed by 41 fails the continuation test: C3 becomes U+FFFD
    // and 41 is then kept as "A".
    std::string out;
    out.reserve(text.size());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        unsigned char c = bytes[i];
        size_t length = 0;
        unsigned int codepoint = 0;
        if (c < 0x80) {
            length = 1;
            codepoint = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codepoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codepoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codepoint = c & 0x07;
        }
        bool valid = length != 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
            } else {
                codepoint = (codepoint << 6) | (bytes[i + k] & 0x3F);
            }
        }
        // Rejects overlong three- and four-byte forms, surrogates D800 to DFFF and code points
        // above 10FFFF. For example, E0 80 80 decodes to 0, which is below 0x800, so it is
        // invalid.
        if (valid && ((length == 3 && (codepoint < 0x800 || (codepoint >= 0xD800 && codepoint <= 0xDFFF))) ||
                      (length == 4 && (codepoint < 0x10000 || codepoint > 0x10FFFF)))) {
            valid = false;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so the bytes after an invalid lead are each tested again
            // as possible starts.
            ++i;
        }
    }
    return out;
}

// Pure ASCII text returns at once without building a mended copy.
bool IsWellFormedUtf8(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return WellFormedUtf8(text) == text;
        }
    }
    return true;
}

void SetJsonString(rapidjson::Value& target, const std::string& text,
                   rapidjson::Document::AllocatorType& allocator) {
    // The allocator makes its own copy of the bytes, so a mended temporary may be destroyed after
    // SetString.
    if (IsWellFormedUtf8(text)) {
        target.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    } else {
        std::string mended = WellFormedUtf8(text);
        target.SetString(mended.data(), static_cast<rapidjson::SizeType>(mended.size()), allocator);
    }
}

template <typename Integer>
Integer Truncate(double number) {
    if (std::isnan(number)) {
        return 0;
    }
    // The limits of the integer as doubles: max + 1 is a power of two and exact.
    const double upper = static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
    const double lower = static_cast<double>(std::numeric_limits<Integer>::min());
    // Comparing with max + 1 instead of max keeps the test exact for wide integers. For int,
    // 2147483648.0 and 3e9 both clamp to 2147483647.
    if (number >= upper) {
        return std::numeric_limits<Integer>::max();
    }
    if (number <= lower) {
        return std::numeric_limits<Integer>::min();
    }
    // The cast truncates toward zero: -2.7 gives -2.
    return static_cast<Integer>(number);
}

}  // namespace

// ---- JsonValue: construction and ownership ----

JsonValue::JsonValue(int number) : mImpl(new JsonValueImpl(static_cast<double>(number))) {}
// Every integer constructor goes through double, so long long values beyond 2^53 are rounded.
JsonValue::JsonValue(long number) : mImpl(new JsonValueImpl(static_cast<double>(number))) {}
JsonValue::JsonValue(long long number) : mImpl(new JsonValueImpl(static_cast<double>(number))) {}
JsonValue::JsonValue(unsigned int number) : mImpl(new JsonValueImpl(static_cast<double>(number))) {}
JsonValue::JsonValue(unsigned long long number) : mImpl(new JsonValueImpl(static_cast<double>(number))) {}
JsonValue::JsonValue(double number) : mImpl(new JsonValueImpl(number)) {}
JsonValue::JsonValue(bool flag) : mImpl(new JsonValueImpl(flag)) {}

// The copy is deep: the whole subtree is duplicated, not shared.
JsonValue::JsonValue(const JsonValue& other)
    : mImpl(other.mImpl == nullptr ? nullptr : new JsonValueImpl(*other.mImpl)) {}

JsonValue::JsonValue(JsonValue&& other) noexcept : mImpl(other.mImpl) {
    other.mImpl = nullptr;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        // The copy is made before the old tree is deleted, so assigning one of this value's own
        // descendants to it still reads valid memory.
        JsonValueImpl* copy = other.mImpl == nullptr ? nullptr : new JsonValueImpl(*other.mImpl);
        delete mImpl;
        mImpl = copy;
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        // The pointer is taken before the delete for the same reason: other may live inside the
        // tree that is being deleted.
        JsonValueImpl* taken = other.mImpl;
        other.mImpl = nullptr;
        delete mImpl;
        mImpl = taken;
    }
    return *this;
}

JsonValue::~JsonValue() {
    delete mImpl;
}

void JsonValue::Clear() {
    delete mImpl;
    mImpl = nullptr;
}

JsonValueImpl& JsonValue::EnsureImpl() {
    if (mImpl == nullptr) {
        mImpl = new JsonValueImpl();
    }
    return *mImpl;
}

// Any earlier contents are freed first, so the value becomes a string node whatever it was before.
void JsonValue::SetString(const char* text) {
    Clear();
    mImpl = new JsonValueImpl(text);
}

bool JsonValue::FromJsonString(const WEXAString& text) {
    const char* bytes = text.c_str();
    // A null text gives length 0 and so kUnreadable. A maxValues of 0 means no value-count limit.
    return FromJsonText(bytes, bytes == nullptr ? 0 : std::strlen(bytes), 0) == kParsed;
}

JsonValue::ParseResult JsonValue::FromJsonText(const char* text, size_t length, size_t maxValues,
                                               size_t maxBytes) {
    // After a refused parse the value keeps an implementation reset to type null, which still
    // converts to false.
    Clear();
    if (text == nullptr || length == 0) {
        return kUnreadable;
    }
    mImpl = new JsonValueImpl();
    return JsonValueConversion::FromText(text, length, maxValues, *mImpl, maxBytes);
}

// ---- JsonValue: reading ----

JsonValue::operator bool() const {
    // A null value converts to false.
    return mImpl != nullptr && static_cast<bool>(*mImpl);
}

JsonValue::operator double() const {
    return mImpl == nullptr ? 0 : mImpl->number;
}

JsonValue::operator long long() const {
    // Out-of-range and NaN numbers are clamped or zeroed by Truncate, as described there.
    return mImpl == nullptr ? 0 : Truncate<long long>(mImpl->number);
}

JsonValue::operator int() const {
    return mImpl == nullptr ? 0 : Truncate<int>(mImpl->number);
}

JsonValue::operator WEXAString() const {
    // A node without text, such as a number, converts to the empty text.
    return mImpl == nullptr ? WEXAString() : WEXAString(mImpl->text.c_str());
}

WEXAString JsonValue::GetJsonString() const {
    if (mImpl == nullptr) {
        return WEXAString();
    }
    // Output is pretty-printed with a four-space indent, and non-ASCII characters are escaped.
    return WEXAString(JsonValueConversion::GetJsonString(mImpl).c_str());
}

int JsonValue::GetCount() const {
    // Counts the members when there are any, and otherwise the items.
    return mImpl == nullptr ? 0 : mImpl->GetCount();
}

bool JsonValue::IsArray() const {
    return mImpl != nullptr && mImpl->IsArray();
}

bool JsonValue::HasKey(const WEXAString& key) const {
    // A null key is looked up as the empty key.
    return mImpl != nullptr && mImpl->HasKey(key.c_str() == nullptr ? "" : key.c_str());
}

// Returns the keys as string items, in the map's sorted order. An object without members, and
// null, both give null.
JsonValue JsonValue::GetKeyList() const {
    JsonValue list;
    if (mImpl == nullptr || mImpl->members.empty()) {
        return list;
    }
    JsonValueImpl& impl = list.EnsureImpl();
    impl.type = JsonValueImpl::kObject;
    for (const auto& member : mImpl->members) {
        JsonValue key;
        key.SetString(member.first.c_str());
        impl.items.push_back(std::move(key));
    }
    return list;
}

// Null orders before every non-null value.
int JsonValue::Compare(const JsonValue& other) const {
    if (this == &other || (mImpl == nullptr && other.mImpl == nullptr)) {
        return 0;
    }
    if (mImpl == nullptr) {
        return -1;
    }
    if (other.mImpl == nullptr) {
        return 1;
    }
    return mImpl->Compare(*other.mImpl);
}

JsonValue JsonValue::Find(const JsonValue& value) const {
    if (mImpl == nullptr) {
        return JsonValue();
    }
    return mImpl->Find(value);
}

// A negative or out-of-range index returns sNullValue and never grows the array.
const JsonValue& JsonValue::operator[](int index) const {
    if (mImpl == nullptr || index < 0 || index >= GetCount()) {
        return sNullValue;
    }
    return (*static_cast<const JsonValueImpl*>(mImpl))[index];
}

const JsonValue& JsonValue::operator[](const WEXAString& key) const {
    if (mImpl == nullptr) {
        return sNullValue;
    }
    return (
        *static_cast<const JsonValueImpl*>(mImpl))[std::string(key.c_str() == nullptr ? "" : key.c_str())];
}

// ---- JsonValue: changing ----

JsonValue& JsonValue::operator[](int index) {
    // An index that is not yet present appends a single new item at the end. For example, [5] on
    // two items gives the new item at index 2.
    return EnsureImpl()[index];
}

JsonValue& JsonValue::operator[](const WEXAString& key) {
    // A missing key is created as a null member, and the node becomes an object.
    return EnsureImpl()[std::string(key.c_str() == nullptr ? "" : key.c_str())];
}

int JsonValue::Insert(const JsonValue& value, int index, bool unique) {
    if (mImpl == nullptr) {
        (*this)[0] = value;
        return 0;
    }
    if (unique && !mImpl->items.empty()) {
        JsonValue found = mImpl->Find(value);
        // Find answers the index as a number, or -1 when the item is absent, so a match refuses
        // the insert with -1.
        if (static_cast<long long>(found) != -1) {
            return -1;
        }
    }
    return mImpl->Insert(value, index);
}

int JsonValue::Remove(int index, int count) {
    if (mImpl == nullptr) {
        return 0;
    }
    int removed = mImpl->Remove(index, count);
    // A container emptied by the removal collapses back to null.
    if (mImpl->items.empty() && mImpl->members.empty()) {
        Clear();
    }
    return removed;
}

bool JsonValue::RemoveKey(const WEXAString& key) {
    if (mImpl == nullptr) {
        return false;
    }
    bool removed = mImpl->RemoveKey(key.c_str() == nullptr ? "" : key.c_str());
    // As in Remove, an object left without members becomes null.
    if (mImpl->items.empty() && mImpl->members.empty()) {
        Clear();
    }
    return removed;
}

// Only members are merged: the other side's items are ignored when this value is not null. The
// result is false when at least one key was kept instead of overwritten.
bool JsonValue::Merge(const JsonValue& other, bool overwrite) {
    if (other.mImpl == nullptr) {
        return true;
    }
    if (mImpl == nullptr) {
        *this = other;
        return true;
    }
    if (this == &other) {
        // Merging a value into itself changes nothing. Without overwrite, any member would collide
        // with itself, so the result is true only when there are no members.
        return overwrite || other.mImpl->members.empty();
    }
    bool result = true;
    for (const auto& member : other.mImpl->members) {
        if (!overwrite && mImpl->HasKey(member.first)) {
            result = false;
            continue;
        }
        (*mImpl)[member.first] = member.second;
    }
    return result;
}

// ---- JsonValueImpl ----

JsonValueImpl::operator bool() const {
    if (type == kBoolean || (members.empty() && items.empty() && text.empty())) {
        return number != 0;  // NaN counts as true
    }
    // Any non-empty container or text counts as true, even the text "0".
    return true;
}

const JsonValue& JsonValueImpl::operator[](int index) const {
    if (index < 0 || static_cast<size_t>(index) >= items.size()) {
        return sNullValue;
    }
    return items[static_cast<size_t>(index)];
}

JsonValue& JsonValueImpl::operator[](int index) {
    if (index >= 0 && static_cast<size_t>(index) < items.size()) {
        return items[static_cast<size_t>(index)];
    }
    // Growing through an index makes the node a container tagged kObject.
    type = kObject;
    items.emplace_back();
    return items.back();
}

const JsonValue& JsonValueImpl::operator[](const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? sNullValue : it->second;
}

JsonValue& JsonValueImpl::operator[](const std::string& key) {
    type = kObject;
    return members[key];
}

int JsonValueImpl::GetCount() const {
    // A node holding both members and items reports only its member count.
    return static_cast<int>(members.empty() ? items.size() : members.size());
}

std::set<WEXAString> JsonValueImpl::GetKeys() const {
    std::set<WEXAString> keys;
    for (const auto& member : members) {
        keys.insert(WEXAString(member.first.c_str()));
    }
    return keys;
}

int JsonValueImpl::Remove(int index, int count) {
    // A negative index clamps to 0. An index equal to the size removes nothing.
    if (index < 0) {
        index = 0;
    }
    const size_t start = static_cast<size_t>(index);
    if (start > items.size()) {
        return 0;
    }
    size_t available = items.size() - start;
    // A negative count becomes a huge unsigned number, so it removes everything to the end. For
    // example, Remove(1, -1) on four items removes three.
    size_t wanted = static_cast<size_t>(static_cast<unsigned int>(count));
    size_t removed = wanted < available ? wanted : available;
    items.erase(items.begin() + static_cast<long>(start), items.begin() + static_cast<long>(start + removed));
    return static_cast<int>(removed);
}

int JsonValueImpl::Insert(const JsonValue& value, int index) {
    // An index that is out of range appends. The result is the position the item actually took.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) {
        int before = static_cast<int>(items.size());
        items.push_back(value);
        return before;
    }
    items.insert(items.begin() + index, value);
    return index;
}

// For arrays, answers the index as a number or -1. For objects, answers the key of the first equal
// member in map order. Failing that, a string value that names a key is returned as it stands;
// otherwise the answer is null.
JsonValue JsonValueImpl::Find(const JsonValue& value) const {
    if (!items.empty()) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].Compare(value) == 0) {
                return JsonValue(static_cast<long long>(i));
            }
        }
        return JsonValue(-1);
    }
    for (const auto& member : members) {
        if (member.second.Compare(value) == 0) {
            JsonValue key;
            key.SetString(member.first.c_str());
            return key;
        }
    }
    const JsonValueImpl* given = value.GetImpl();
    const std::string keyText = given == nullptr ? std::string() : given->text;
    if (members.count(keyText) != 0) {
        return value;
    }
    return JsonValue();
}

int JsonValueImpl::Compare(const JsonValueImpl& other) const {
    // Objects order by member count first, then key by key and value by value in map order.
    if (!members.empty() || !other.members.empty()) {
        if (members.size() != other.members.size()) {
            return static_cast<int>(members.size()) - static_cast<int>(other.members.size());
        }
        auto mine = members.begin();
        auto theirs = other.members.begin();
        for (; mine != members.end(); ++mine, ++theirs) {
            int keys = std::strcmp(mine->first.c_str(), theirs->first.c_str());
            if (keys != 0) {
                return keys;
            }
            int values = mine->second.Compare(theirs->second);
            if (values != 0) {
                return values;
            }
        }
        return 0;
    }
    if (!items.empty()) {
        if (items.size() != other.items.size()) {
            return static_cast<int>(items.size()) - static_cast<int>(other.items.size());
        }
        for (size_t i = 0; i < items.size(); ++i) {
            int result = items[i].Compare(other.items[i]);
            if (result != 0) {
                return result;
            }
        }
        return 0;
    }
    if (!other.items.empty()) {
        return -static_cast<int>(other.items.size());
    }
    // Texts order by length before content, so "b" sorts before "aa".
    if ((type == kString && other.type == kString) || (!text.empty() && !other.text.empty())) {
        if (text.size() != other.text.size()) {
            return static_cast<int>(text.size()) - static_cast<int>(other.text.size());
        }
        return std::strcmp(text.c_str(), other.text.c_str());
    }
    if (type != other.type) {
        // Values of different types order by their type tags.
        return type - other.type;
    }
    double difference = number - other.number;
    // A difference of 1 or more is truncated: 5 against 2.5 gives 2. A smaller one gives only its
    // sign: 0.25 against 0.5 gives -1.
    if (std::fabs(difference) >= 1) {
        return Truncate<int>(difference);
    }
    return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

std::string JsonValueImpl::GetJsonString() const {
    return JsonValueConversion::GetJsonString(this);
}

bool JsonValueImpl::FromString(const std::string& value) {
    return JsonValueConversion::FromString(value, *this);
}

// ---- JsonValueConversion ----

namespace {

// The writer's output: the text itself, without a buffer to copy it from afterwards.
struct TextOutput {
    typedef char Ch;
    explicit TextOutput(std::string& text) : text(text) {}
    void Put(char c) { text.push_back(c); }
    void Flush() {}
    std::string& text;
};

// Found by the writer's encodings through the stream's namespace.
inline void PutReserve(TextOutput& output, size_t count) {
    output.text.reserve(output.text.size() + count);
}
inline void PutUnsafe(TextOutput& output, char c) {
    output.text.push_back(c);
}

typedef rapidjson::PrettyWriter<TextOutput, rapidjson::UTF8<>, rapidjson::ASCII<>> TextWriter;

// An output that only counts, and gives up once the count passes the limit.
struct CountOutput {
    typedef char Ch;
    explicit CountOutput(size_t limit) : limit(limit) {}
    void Put(char) { Add(1); }
    void Flush() {}
    void Add(size_t bytes) {
        count += bytes;
        // Once the count has passed the limit, the over flag stays set.
        over = over || count > limit;
    }
    size_t limit;
    size_t count = 0;
    bool over = false;
};
inline void PutReserve(CountOutput&, size_t) {}
inline void PutUnsafe(CountOutput& output, char) {
    output.Add(1);
}

typedef rapidjson::PrettyWriter<CountOutput, rapidjson::UTF8<>, rapidjson::ASCII<>> CountWriter;

bool GivenUp(const TextOutput&) {
    return false;
}
bool GivenUp(const CountOutput& output) {
    return output.over;
}

template <typename Emit>
void EmitText(const std::string& text, Emit emit) {
    if (IsWellFormedUtf8(text)) {
        emit(text.data(), text.size());
    } else {
        const std::string mended = WellFormedUtf8(text);
        emit(mended.data(), mended.size());
    }
}

// Writes the tree straight to the text, as the same tree made into a rapidjson document would
// be written, without making that document. Stops early once the output has given up.
template <typename Writer, typename Output>
void WriteTree(Writer& writer, const Output& output, const JsonValueImpl* value) {
    // Every node checks first, so a count over the bound stops the walk early; the partial count
    // is then discarded.
    if (GivenUp(output)) {
        return;
    }
    if (value == nullptr) {
        writer.Null();
    } else if (!value->members.empty()) {
        writer.StartObject();
        for (const auto& member : value->members) {
            EmitText(member.first, [&](const char* text, size_t length) {
                writer.Key(text, static_cast<rapidjson::SizeType>(length), true);
            });
            WriteTree(writer, output, member.second.GetImpl());
        }
        writer.EndObject();
    } else if (!value->items.empty()) {
        writer.StartArray();
        for (const auto& element : value->items) {
            WriteTree(writer, output, element.GetImpl());
        }
        writer.EndArray();
    } else if (!value->text.empty()) {
        EmitText(value->text, [&](const char* text, size_t length) {
            writer.String(text, static_cast<rapidjson::SizeType>(length), true);
        });
    } else if (value->type == JsonValueImpl::kObject) {
        writer.StartObject();
        writer.EndObject();
    } else if (value->type == JsonValueImpl::kNull) {
        writer.Null();
    } else if (value->type == JsonValueImpl::kString) {
        writer.String("", 0, true);
    } else if (value->type == JsonValueImpl::kBoolean) {
        writer.Bool(static_cast<bool>(*value));
    } else {
        const double number = value->number;
        // A number that is not finite has no JSON form: it is written as null, so that the text
        // stays whole.
        if (!std::isfinite(number)) {
            writer.Null();
        } else if (number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
                   static_cast<double>(static_cast<long long>(number)) == number) {
            writer.Int64(static_cast<int64_t>(number));
        } else {
            writer.Double(number);
        }
    }
}

}  // namespace

std::string JsonValueConversion::GetJsonString(const JsonValueImpl* value) {
    std::string text;
    TextOutput output(text);
    TextWriter writer(output);
    writer.SetIndent(' ', 4);
    WriteTree(writer, output, value);
    return text;
}

bool JsonValueConversion::GetJsonString(const JsonValueImpl* value, size_t maxBytes, std::string& text) {
    text.clear();
    // First only counted, so that a text over the bound is never made and one within it is
    // made in a buffer of its exact length, without growing.
    CountOutput counter(maxBytes);
    CountWriter counting(counter);
    counting.SetIndent(' ', 4);
    WriteTree(counting, counter, value);
    // A count over the bound leaves text empty and false returned.
    if (counter.over) {
        return false;
    }
    text.reserve(counter.count);
    TextOutput output(text);
    TextWriter writer(output);
    writer.SetIndent(' ', 4);
    WriteTree(writer, output, value);
    return true;
}

void JsonValueConversion::GetJsonData(void* documentPointer, void* targetPointer,
                                      const JsonValueImpl* value) {
    // A null node leaves the target as the caller made it, which for a fresh rapidjson Value is
    // null.
    if (value == nullptr) {
        return;
    }
    auto& document = *static_cast<rapidjson::Document*>(documentPointer);
    auto& target = *static_cast<rapidjson::Value*>(targetPointer);
    auto& allocator = document.GetAllocator();
    // Follows the same case order as WriteTree, so a DOM written by rapidjson matches
    // GetJsonString.
    if (!value->members.empty()) {
        target.SetObject();
        for (const auto& member : value->members) {
            rapidjson::Value key;
            SetJsonString(key, member.first, allocator);
            rapidjson::Value item;  // null unless the member has an implementation
            GetJsonData(documentPointer, &item, member.second.GetImpl());
            target.AddMember(key, item, allocator);
        }
    } else if (!value->items.empty()) {
        target.SetArray();
        for (const auto& element : value->items) {
            rapidjson::Value item;
            GetJsonData(documentPointer, &item, element.GetImpl());
            target.PushBack(item, allocator);
        }
    } else if (!value->text.empty()) {
        SetJsonString(target, value->text, allocator);
    } else if (value->type == JsonValueImpl::kObject) {
        target.SetObject();
    } else if (value->type == JsonValueImpl::kNull) {
        target.SetNull();
    } else if (value->type == JsonValueImpl::kString) {
        target.SetString("", 0, allocator);
    } else if (value->type == JsonValueImpl::kBoolean) {
        target.SetBool(static_cast<bool>(*value));
    } else {
        const double number = value->number;
        // A number that is not finite has no JSON form: it is written as null, so that the text
        // stays whole.
        if (!std::isfinite(number)) {
            target.SetNull();
        } else if (number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
                   static_cast<double>(static_cast<long long>(number)) == number) {
            target.SetInt64(static_cast<int64_t>(number));
        } else {
            target.SetDouble(number);
        }
    }
}

bool JsonValueConversion::FromString(const std::string& text, JsonValueImpl& value) {
    // Parses without a value-count limit, and only a full success counts as true.
    return FromText(text.data(), text.size(), 0, value) == JsonValue::kParsed;
}

JsonValue::ParseResult JsonValueConversion::FromText(const char* text, size_t length, size_t maxValues,
                                                     JsonValueImpl& value, size_t maxBytes) {
    // Builds straight into value; any partial tree left by a failed parse is reset below.
    TreeBuilder builder(value, maxValues, maxBytes);
    rapidjson::MemoryStream memory(text, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::Reader reader;
    // Iterative: the parser's own depth never reaches the stack, whatever the text.
    const bool parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, builder).IsError();
    if (parsed) {
        return JsonValue::kParsed;
    }
    ResetImpl(value);
    // Too many values is reported before too large when both limits were hit.
    if (builder.TooManyValues()) {
        return JsonValue::kTooManyValues;
    }
    return builder.TooLarge() ? JsonValue::kTooLarge : JsonValue::kUnreadable;
}

void JsonValueConversion::FromJsonData(JsonValueImpl& value, const void* sourcePointer) {
    const auto& source = *static_cast<const rapidjson::Value*>(sourcePointer);
    // Wipes the node first, so whatever it held before is replaced entirely.
    value.type = JsonValueImpl::kObject;
    value.number = 0;
    value.text.clear();
    value.items.clear();
    value.members.clear();
    if (source.IsNull()) {
        value.type = JsonValueImpl::kNull;
    } else if (source.IsBool()) {
        value.type = JsonValueImpl::kBoolean;
        value.number = source.GetBool() ? 1 : 0;
    } else if (source.IsObject()) {
        for (auto member = source.MemberBegin(); member != source.MemberEnd(); ++member) {
            // A key holding an escaped zero byte ends there.
            std::string key(member->name.GetString());
            UpdateFromJsonData(value.members[key], &member->value);
        }
    } else if (source.IsArray()) {
        for (const auto& element : source.GetArray()) {
            value.items.emplace_back();
            // The placeholder string is overwritten by FromJsonData, or cleared to null when the
            // element is null.
            value.items.back().SetString("");
            UpdateFromJsonData(value.items.back(), &element);
        }
    } else if (source.IsString()) {
        value.type = JsonValueImpl::kString;
        value.text = source.GetString();
    } else if (source.IsNumber()) {
        value.type = JsonValueImpl::kNumber;
        // Integers above the int64 range are read through GetUint64, so they are not taken as
        // doubles.
        if (source.IsUint64() && !source.IsInt64()) {
            value.number = static_cast<double>(source.GetUint64());
        } else if (source.IsInt64()) {
            value.number = static_cast<double>(source.GetInt64());
        } else {
            value.number = source.GetDouble();
        }
    }
}

void JsonValueConversion::UpdateFromJsonData(JsonValue& value, const void* sourcePointer) {
    const auto& source = *static_cast<const rapidjson::Value*>(sourcePointer);
    // A JSON null becomes a value without implementation, as everywhere else in the tree.
    if (source.IsNull()) {
        value.Clear();
        return;
    }
    FromJsonData(value.EnsureImpl(), sourcePointer);
}

// ---- key paths ----

namespace {

std::vector<std::string> SplitKeys(const std::string& path, int limit, const char* separator) {
    std::vector<std::string> keys;
    // A null or empty separator falls back to ".".
    const char* set = (separator == nullptr || *separator == '\0') ? "." : separator;
    StdStringUtil::SplitString(keys, path, set, false, limit);
    return keys;
}

}  // namespace

const JsonValue& JsonValue_GetValueFromKeys(const JsonValue& value, std::string path, int limit,
                                            const char* separator) {
    // Only paths of one or two keys are resolved, so "a.b" reads value["a"]["b"]. Any other count
    // returns sNullValue.
    std::vector<std::string> keys = SplitKeys(path, limit, separator);
    if (keys.size() == 1) {
        return value[keys[0].c_str()];
    }
    if (keys.size() == 2) {
        return value[keys[0].c_str()][keys[1].c_str()];
    }
    return sNullValue;
}

JsonValue& JsonValue_GetValueFromKeys(JsonValue& value, std::string path, int limit, const char* separator) {
    // Resolving creates the members along the path. A path of any other length returns value
    // itself.
    std::vector<std::string> keys = SplitKeys(path, limit, separator);
    if (keys.size() == 1) {
        return value[keys[0].c_str()];
    }
    if (keys.size() == 2) {
        return value[keys[0].c_str()][keys[1].c_str()];
    }
    return value;
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
