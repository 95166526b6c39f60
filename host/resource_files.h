// Resource files as classic Mac sounds leave a Mac: a resource fork as it is, or wrapped in an
// AppleDouble or AppleSingle file, a MacBinary file or a BinHex file; each recognised by its
// content. The resource map is read as the Resource Manager lays it out, every offset and
// length held to the fork, so a damaged file gives a sentence that says what is wrong and
// nothing is read outside it. The writer makes the same layout and wrappings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelhost::rsrc {

enum class Wrapping { RawFork, AppleDouble, AppleSingle, MacBinary, BinHex };

/// How the tool and messages name a wrapping ("AppleDouble", "MacBinary II").
const char* wrappingName(Wrapping w, int macBinaryVersion = 0);

/// A four-character code as big-endian bytes, and back as text.
constexpr uint32_t fourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}
std::string fourCCText(uint32_t code);

inline constexpr uint32_t kSndType = fourCC("snd ");

struct Resource {
    uint32_t type = 0;
    int16_t id = 0;
    uint8_t attributes = 0;
    bool named = false;
    std::string name;     ///< the bytes of its name as stored (Mac Roman)
    uint32_t offset = 0;  ///< of its data within the fork
    uint32_t length = 0;
};

struct ResourceFile {
    Wrapping wrapping = Wrapping::RawFork;
    int macBinaryVersion = 0;  ///< 1, 2 or 3 for MacBinary
    std::string fileName;      ///< as the wrapping names the file; empty when it does not
    uint32_t fileType = 0, creator = 0;
    std::vector<uint8_t> fork;
    std::vector<Resource> resources;
};

/// Whether `length` first bytes of a file of `fileSize` bytes look like a resource file of some
/// wrapping (a raw fork only when its areas fit the file and its map begins as a map does).
/// Cheap: used to pick the file up at all.
bool looksLikeResourceFile(const uint8_t* head, size_t length, uint64_t fileSize);

/// Reads the resource map of `fork`; the empty string when it is well formed, else what is
/// wrong with it.
std::string readResourceMap(const uint8_t* fork, size_t size, std::vector<Resource>& out);

/// Unwraps `file` and reads its map; the empty string on success, else what is wrong (a CRC
/// that does not match, a fork past the end, a damaged map).
std::string openResourceFile(const std::vector<uint8_t>& file, ResourceFile& out);

/// A resource's data within its fork (the map reader has bounded it).
inline std::vector<uint8_t> resourceData(const ResourceFile& f, const Resource& r) {
    return {f.fork.begin() + std::ptrdiff_t(r.offset),
            f.fork.begin() + std::ptrdiff_t(r.offset) + std::ptrdiff_t(r.length)};
}

/// A resource to write.
struct NewResource {
    uint32_t type = kSndType;
    int16_t id = 128;
    std::string name;  ///< empty: no name
    uint8_t attributes = 0;
    std::vector<uint8_t> data;
};

/// A resource fork holding `resources`, laid out as the Resource Manager writes one: the header,
/// the data at 256, the map with its type list, reference lists and name list.
std::vector<uint8_t> writeFork(const std::vector<NewResource>& resources);

/// The facts of a file that the wrappings carry beside its resource fork.
struct FileInfo {
    std::string name;  ///< at most 63 bytes are kept by MacBinary and BinHex
    uint32_t type = fourCC("sfil");
    uint32_t creator = fourCC("movr");
};

std::vector<uint8_t> wrapAppleDouble(const std::vector<uint8_t>& fork, const FileInfo& info);
std::vector<uint8_t> wrapAppleSingle(const std::vector<uint8_t>& fork, const FileInfo& info);
/// MacBinary II (`version` 2) or III (3), with its CRC; I (1) without.
std::vector<uint8_t> wrapMacBinary(const std::vector<uint8_t>& fork, const FileInfo& info, int version = 2);
std::vector<uint8_t> wrapBinHex(const std::vector<uint8_t>& fork, const FileInfo& info);

/// The CRC the MacBinary header and BinHex use (the CCITT polynomial, starting from 0).
uint16_t crc16(const uint8_t* bytes, size_t n, uint16_t crc = 0);

}  // namespace zelhost::rsrc
