// The C types of the identity SDK's interface that the stand-in identity SDK library needs, laid
// out as the identity SDK hands them over.
#pragma once

#include <cstdint>

extern "C" {

typedef struct idsdk_product_config_record* idsdk_product_config;
typedef uint32_t idsdk_logout_flags;

typedef struct idsdk_string_buffer {
    char* buffer;
    int length;
} idsdk_string_buffer;

typedef struct idsdk_text_slot {
    char* buffer;
    int length;
} idsdk_text_slot;

typedef struct idsdk_user_info {
    uint64_t reserved;
    idsdk_text_slot slots[6];
} idsdk_user_info;
}
