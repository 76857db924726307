// Helpers for the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

// Moves the calling process into a private mount namespace in which the fixed system folders the
// code under test reads and writes ("/var/lib/Quorvex", "/usr/local/Quorvex", "/opt") and the given
// extra folder are fresh tmpfs mounts, so that inputs written there never reach the machine's real
// folders and parallel fuzzing processes never see each other's files. Call it once, from
// LLVMFuzzerInitialize. Needs root; ends the process with a message otherwise.
void EnterPrivateFolders(const std::string& extraFolder = std::string());

// Creates the folder and its missing parents (mode 0755); ends the process on failure.
void MakeFolders(const std::string& path);

// Replaces the file's content by the bytes; ends the process on failure.
void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size);

// The folder holding the running program.
std::string ProgramFolder();

// A folder of this process's own for the files it hands to the code under test: made on first use
// under TMPDIR (else "/tmp") and removed, with everything in it, when the process exits.
const std::string& RunFolder();

// Ends the run as a finding when a property of the code under test does not hold.
inline void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace qvfuzz
