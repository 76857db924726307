// The hidden record behind a ProductConfig: five byte texts, each owned by the configuration.
#pragma once

#include "QvxIdentitySDK/ProductConfig.h"

namespace Quorvex {
namespace IdentityServices {

struct ProductConfig::Record {
    enum { kClientId, kScope, kLineName, kReleaseId, kBuildId, kSlotCount };
    struct Slot {
        char* text = nullptr;  // terminated; null while unset
        int length = 0;        // bytes, without the terminator
    };

    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() {
        for (Slot& slot : slots)
            delete[] slot.text;
    }

    // Unsets every text of config, as a configuration just made.
    static void Clear(ProductConfig& config) noexcept {
        for (Slot& slot : config.m_record->slots) {
            delete[] slot.text;
            slot = Slot();
        }
    }

    Slot slots[kSlotCount];
};

// True when all five texts are equal byte for byte (an unset text equals only an unset one).
bool ProductConfigRecordsEqual(const ProductConfig::Record* a, const ProductConfig::Record* b);

}  // namespace IdentityServices
}  // namespace Quorvex
