// Marks the functions and classes that libQvxIdentitySDK.so exports; the library is built with
// hidden visibility, so everything else stays inside it.
#pragma once

#if defined(__GNUC__)
#define QVX_IDSDK_EXPORT __attribute__((visibility("default")))
#else
#define QVX_IDSDK_EXPORT
#endif
