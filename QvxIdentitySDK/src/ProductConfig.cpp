/*
 * Keeps five optional texts of a product configuration in a heap record that each configuration
 * owns and deletes, and copies them in from and out to caller buffers. Every setter stores its
 * text through SetSlot, and every getter reads it back through GetSlot. The copy constructor gives
 * the new configuration its own buffers. Assignment copies into the buffers this configuration
 * already holds.
 */
#include "QvxIdentitySDK/ProductConfig.h"

#include <climits>
#include <cstring>
#include <memory>

#include <IdStdUtil/StdStringUtil.h>

#include "ProductConfigRecord.h"

namespace Quorvex {
namespace IdentityServices {

namespace {

// Status that SetOAuth2ClientID returns for a null text; every other call of it returns kSuccess.
constexpr int kNullArgument = 3006;
constexpr int kSuccess = 1000;

// A null text leaves the slot as it was, so no setter can unset a text. Example: a slot holding
// "abcdef" (length 6) that is given "xyz" keeps its 7-byte buffer and records length 3. If it is
// then given "abcd", 4 > 3, so it gets a new 5-byte buffer.
void SetSlot(ProductConfig::Record::Slot& slot, const char* text) {
    if (!text)
        return;
    // strnlen stops counting at INT_MAX, so the length fits the int field and length + 1 cannot
    // overflow.
    const int length = static_cast<int>(strnlen(text, static_cast<size_t>(INT_MAX)));
    // A buffer is reused while the new text is not longer than the text it last held.
    if (!slot.text || slot.length < length) {
        delete[] slot.text;
        // Nulling before new matters: if the allocation throws, the slot holds no freed pointer
        // for ~Record to delete again.
        slot.text = nullptr;
        slot.text = new char[static_cast<size_t>(length) + 1];
    }
    // The size is length + 1 so that the terminator is copied as well.
    StdUtil::StdStringUtil::CopyString(slot.text, static_cast<size_t>(length) + 1, text);
    slot.length = length;
}

// Returns the stored length, not the number of bytes that fit in size, so the result can be larger
// than the buffer. Returns 0 for an unset text or when there is no usable buffer.
int GetSlot(const ProductConfig::Record::Slot& slot, char* buffer, int size) {
    // A negative size is treated as no buffer: nothing may be written through it.
    if (!buffer || size <= 0 || !slot.text)
        return 0;
    StdUtil::StdStringUtil::CopyString(buffer, static_cast<size_t>(size), slot.text);
    return slot.length;
}

}  // namespace

// Two null records are equal; a null record and a non-null record are not.
bool ProductConfigRecordsEqual(const ProductConfig::Record* a, const ProductConfig::Record* b) {
    if (!a || !b)
        return a == b;
    for (int i = 0; i < ProductConfig::Record::kSlotCount; ++i) {
        const ProductConfig::Record::Slot& x = a->slots[i];
        const ProductConfig::Record::Slot& y = b->slots[i];
        // Only texts set on both sides are compared; an unset slot equals only an unset slot.
        if (!x.text || !y.text) {
            if (x.text != y.text)
                return false;
            continue;
        }
        // Lengths are compared first, so memcmp never reads past the shorter text.
        if (x.length != y.length || std::memcmp(x.text, y.text, static_cast<size_t>(x.length)) != 0)
            return false;
    }
    return true;
}

ProductConfig::ProductConfig() : m_record(new Record) {}

// Each set text of other is copied into a fresh record, so the two configurations share no buffer.
ProductConfig::ProductConfig(const ProductConfig& other) : m_record(new Record) {
    for (int i = 0; i < Record::kSlotCount; ++i)
        SetSlot(m_record->slots[i], other.m_record->slots[i].text);
}

// Writes into this configuration's existing slots, reusing each buffer that is long enough.
ProductConfig& ProductConfig::operator=(const ProductConfig& other) {
    if (this == &other)
        return *this;
    for (int i = 0; i < Record::kSlotCount; ++i)
        SetSlot(m_record->slots[i], other.m_record->slots[i].text);
    return *this;
}

ProductConfig::~ProductConfig() {
    delete m_record;
}

// Unlike the other setters, this one reports a null text as kNullArgument instead of ignoring it.
int ProductConfig::SetOAuth2ClientID(const char* text) {
    if (!text)
        return kNullArgument;
    SetSlot(m_record->slots[Record::kClientId], text);
    return kSuccess;
}

void ProductConfig::SetOAuth2TokenScope(const char* text) {
    SetSlot(m_record->slots[Record::kScope], text);
}
void ProductConfig::SetProductLineName(const char* text) {
    SetSlot(m_record->slots[Record::kLineName], text);
}
void ProductConfig::SetProductReleaseId(const char* text) {
    SetSlot(m_record->slots[Record::kReleaseId], text);
}
void ProductConfig::SetProductBuildId(const char* text) {
    SetSlot(m_record->slots[Record::kBuildId], text);
}

int ProductConfig::GetOAuth2ClientID(char* buffer, int size) const {
    return GetSlot(m_record->slots[Record::kClientId], buffer, size);
}
int ProductConfig::GetOAuth2AccessTokenScope(char* buffer, int size) const {
    return GetSlot(m_record->slots[Record::kScope], buffer, size);
}
int ProductConfig::GetProductLineName(char* buffer, int size) const {
    return GetSlot(m_record->slots[Record::kLineName], buffer, size);
}
int ProductConfig::GetProductReleaseId(char* buffer, int size) const {
    return GetSlot(m_record->slots[Record::kReleaseId], buffer, size);
}
int ProductConfig::GetProductBuildId(char* buffer, int size) const {
    return GetSlot(m_record->slots[Record::kBuildId], buffer, size);
}

}  // namespace IdentityServices
}  // namespace Quorvex
