// The maker's marker. Every version text of this family ends with it, and a library file counts as
// the maker's own only when its version text holds it.
#pragma once

// A macro as well, so that a file-level version text can be put together at compile time.
#define WEXA_COMPANY_MARKER "Quorvex Co Ltd"

namespace WexaCompany {

// The company name with its legal form: 14 characters, compared byte for byte.
constexpr char kCompanyMarker[] = WEXA_COMPANY_MARKER;

}  // namespace WexaCompany
