// Version numbers of the desktop SDK and the version texts embedded in its program and library
// files.
//
// A version number packs four 16-bit parts into 64 bits, the first part in the highest bits, so two
// versions compare as plain unsigned integers. 0 means "no version".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace WexaUtil {

// (first << 48) | (second << 32) | (third << 16) | fourth, each of the last three cut to 16 bits.
unsigned long long GetVersionFromParts(unsigned long long first, unsigned long long second,
                                       unsigned long long third, unsigned long long fourth);

// Reads up to four numbers from the text, starting at its first digit, each separated from the next
// by exactly one character; 0 when the text holds no digit. A number is not cut to 16 bits.
unsigned long long GetVersionFromString(const std::string& text);

// The four parts in decimal joined by "." (always four parts).
std::string GetVersionStringFromVersion(unsigned long long version);

// Reads the bytes of the data object named `symbolName` from the static symbol table of the 64-bit
// ELF file `file` into `out`. With `relativeToModule`, an empty name means the file of the module
// that holds this code and a relative name is taken from that module's folder.
//
// Every size and offset found in the file is checked against the file; a file that is not a regular
// file, is too short, is not ELF-64, or has tables that are malformed or too large reads as nothing.
// Returns the number of bytes stored in `out`; 0 when nothing was found, and then `out` is left as
// it was.
std::size_t LoadResourceFromBinary(std::vector<unsigned char>& out, const std::string& file,
                                   const std::string& symbolName, bool relativeToModule);

}  // namespace WexaUtil
