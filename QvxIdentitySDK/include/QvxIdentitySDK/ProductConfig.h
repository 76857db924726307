// ProductConfig: how an application describes itself to the identity service (OAuth2 client id,
// token scope, product line, release id, build id). The client plug-in module reads and fills a
// configuration only through these operations, so their names and parameter types are part of the
// library's binary interface.
//
// Texts are byte strings (UTF-8 from the C interface). A text, once set, can be replaced but never
// unset again: every setter ignores a null text.
#pragma once

#include "IdServicesExport.h"

namespace Quorvex {
namespace IdentityServices {

class QVX_IDSDK_EXPORT ProductConfig {
public:
    ProductConfig();
    // Sets each text that other has set.
    ProductConfig(const ProductConfig& other);
    // Copies every text that other has set; a text unset in other is kept here.
    ProductConfig& operator=(const ProductConfig& other);
    virtual ~ProductConfig();

    // 3006 for a null id (the old id stays), else 1000.
    int SetOAuth2ClientID(const char* text);
    void SetOAuth2TokenScope(const char* text);
    void SetProductLineName(const char* text);
    void SetProductReleaseId(const char* text);
    void SetProductBuildId(const char* text);

    // Each getter writes exactly `size` bytes of `buffer`: the text, then zero bytes; a text of
    // `size` bytes or more is cut to its first `size` bytes without a terminator. The answer is the
    // text's full length, so an answer of `size` or more means the copy was cut. A null buffer, a
    // size of 0 or below, or an unset text write nothing and answer 0.
    int GetOAuth2ClientID(char* buffer, int size) const;
    int GetOAuth2AccessTokenScope(char* buffer, int size) const;  // the scope of SetOAuth2TokenScope
    int GetProductLineName(char* buffer, int size) const;
    int GetProductReleaseId(char* buffer, int size) const;
    int GetProductBuildId(char* buffer, int size) const;

    struct Record;  // the five texts; defined inside the library

private:
    Record* m_record;
};

}  // namespace IdentityServices
}  // namespace Quorvex
