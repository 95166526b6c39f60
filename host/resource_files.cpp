/*
 * Reads and writes Macintosh resource forks, bare or wrapped as AppleSingle, AppleDouble,
 * MacBinary or BinHex. For reading, openResourceFile recognises the wrapping, lets the matching
 * opener copy the fork and the file's details into the ResourceFile, and then has readResourceMap
 * list the resources of that copy. For writing, writeFork builds the fork first and one of the
 * wrap functions puts it in a container. Failures travel as text saying what is wrong, and an
 * empty string means success. Offsets read from a file are checked against its bounds before they
 * are followed.
 */
#include "host/resource_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelhost::rsrc {
namespace {

// These readers take big-endian values and check no bounds, so a caller must first know that the
// bytes are there. Widening each byte before the shift keeps a high bit from landing in the sign
// bit of an int.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Only the low 16 bits are kept. Writers of "count minus one" fields rely on this: a count of zero
// arrives as 0xFFFFFFFF and is stored as 0xFFFF.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// Overwrites bytes that must already exist, for fields whose value is known only after later parts
// have been laid out.
void set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    set16(b, at, v >> 16);
    set16(b, at + 2, v & 0xFFFF);
}

constexpr uint32_t kAppleSingleMagic = 0x00051600;
constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleVersion2 = 0x00020000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryRealName = 3;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kMacBinaryHeader = 128;
/// How BinHex text begins; what follows varies from one encoder to another.
constexpr char kBinHexBanner[] = "(This file must be converted";
// A character's position here is its six-bit value, so the order must not change. The 65 in the
// check below is the 64 characters and the terminator.
constexpr char kBinHexAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof(kBinHexAlphabet) == 65);
constexpr uint8_t kRunMarker = 0x90;
/// The header of a fork, and the map's fixed part before its type list.
constexpr size_t kForkHeader = 16;
// The 16-bit type count follows directly after these 28 bytes, which is why a map is required to
// have at least kMapHeader + 2.
constexpr size_t kMapHeader = 28;
constexpr size_t kTypeEntry = 8;
// A reference is the id (2 bytes), the name offset (2), the attributes (1), the data offset (3)
// and four bytes that writeFork sets to zero.
constexpr size_t kReference = 12;

/// The map header of a raw fork is plausible: its areas lie after the header, apart, and fit
/// the 24 bits a reference's data offset has.
bool plausibleForkHeader(const uint8_t* h, size_t length, uint64_t fileSize) {
    // The 64-bit values keep an offset plus a length from wrapping round and passing the size
    // checks. The areas are held to fileSize, while only length bytes can be read here, so a map
    // that starts beyond the head is accepted on these figures alone.
    const uint64_t dataOff = be32(h), mapOff = be32(h + 4), dataLen = be32(h + 8), mapLen = be32(h + 12);
    if (dataOff < kForkHeader || mapOff < kForkHeader || mapLen < kMapHeader + 2) return false;
    if (dataLen > 0xFFFFFF || mapLen > 0xFFFFFF) return false;
    if (dataOff + dataLen > fileSize || mapOff + mapLen > fileSize) return false;
    if (!(dataOff + dataLen <= mapOff || mapOff + mapLen <= dataOff)) return false;
    // The map begins with a copy of the header, or with zeros where the writer left it so.
    if (mapOff + kForkHeader > length) return true;
    const uint8_t zeros[kForkHeader] = {};
    return std::memcmp(h + mapOff, h, kForkHeader) == 0 || std::memcmp(h + mapOff, zeros, kForkHeader) == 0;
}

/// The MacBinary version of a 128-byte header: 1, 2 or 3; -1 for a header of version 2 or 3
/// whose CRC does not match; 0 for bytes that are no such header.
int macBinaryVersion(const uint8_t* h) {
    if (h[0] != 0 || h[1] < 1 || h[1] > 63 || h[74] != 0 || h[82] != 0) return 0;
    if (be32(h + 83) > 0x7FFFFFFF || be32(h + 87) > 0x7FFFFFFF) return 0;
    // A file name has no zero bytes, and a resource file a fork of at least its header.
    if (std::find(h + 2, h + 2 + h[1], 0) != h + 2 + h[1] || be32(h + 87) < kForkHeader) return 0;
    // Both version bytes must be at least 129 before a failed CRC is reported as damage; otherwise
    // the header can still count as version 1.
    const bool claimsCrc = h[122] >= 129 && h[123] >= 129;
    // A stored CRC of zero counts only when the version bytes claim one. A version 1 header has
    // zeros there, and would otherwise pass as version 2 whenever its computed CRC happened to be
    // zero.
    if (crc16(h, 124) == be16(h + 124) && (claimsCrc || be16(h + 124) != 0))
        return std::memcmp(h + 102, "mBIN", 4) == 0 ? 3 : 2;
    if (claimsCrc) return -1;
    // Version 1 has no CRC to prove it, so the bytes from 99 to 125 must all be zero before the
    // header is accepted.
    for (size_t k = 99; k < 126; ++k)
        if (h[k] != 0) return 0;
    return 1;
}

const uint8_t* findBanner(const uint8_t* bytes, size_t length) {
    // The terminator is left out of the search. The banner may stand anywhere in the bytes, so
    // text ahead of it does no harm.
    const size_t n = sizeof(kBinHexBanner) - 1;
    const uint8_t* at = std::search(bytes, bytes + length, kBinHexBanner, kBinHexBanner + n);
    return at == bytes + length ? nullptr : at;
}

/// The references of one type, bounded by the map: what is wrong, or empty.
std::string readReferences(const uint8_t* fork, size_t mapEnd, size_t nameList, uint32_t type, size_t refList,
                           uint32_t count, uint64_t dataOff, uint64_t dataEnd, std::vector<Resource>& out) {
    // The reference list itself needs no check here, because readResourceMap has already placed it
    // inside the map. Names and data are reached through offsets in each reference and are checked
    // one by one.
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* ref = fork + refList + k * kReference;
        Resource r;
        r.type = type;
        // Ids are signed, so a stored 0xFFFF is resource -1.
        r.id = int16_t(be16(ref));
        const uint32_t nameOff = be16(ref + 2);
        r.attributes = ref[4];
        // An offset of 0xFFFF means the resource has no name. Otherwise it leads to a length byte
        // followed by the characters, and the order of the tests matters: fork[at] may be read
        // only once at + 1 is known to lie within the map.
        if (nameOff != 0xFFFF) {
            const uint64_t at = uint64_t{nameList} + nameOff;
            if (nameList > mapEnd || at + 1 > mapEnd || at + 1 + fork[at] > mapEnd)
                return "the name of resource " + std::to_string(r.id) + " lies past the name list";
            r.named = true;
            r.name.assign(reinterpret_cast<const char*>(fork + at + 1), fork[at]);
        }
        // The offset counts from the start of the data area and leads to a four-byte length. With
        // data at 256 and an offset of 10, the length is at 266 and r.offset becomes 270, counted
        // from the start of the fork.
        const uint64_t at = dataOff + be24(ref + 5);
        if (at + 4 > dataEnd) return "the data of resource " + std::to_string(r.id) + " lies past the resource data";
        const uint64_t length = be32(fork + at);
        if (at + 4 + length > dataEnd)
            return "the data of resource " + std::to_string(r.id) + " runs past the resource data";
        r.offset = uint32_t(at + 4);
        r.length = uint32_t(length);
        out.push_back(std::move(r));
    }
    return {};
}

std::string openAppleFile(const std::vector<uint8_t>& file, ResourceFile& out) {
    // The fixed part is 26 bytes: magic, version, 16 bytes not read here, and the entry count at
    // 24. Each entry then takes 12 bytes, so three entries need 62.
    if (file.size() < 26) return "its AppleSingle or AppleDouble header is cut short";
    out.wrapping = be32(file.data()) == kAppleSingleMagic ? Wrapping::AppleSingle : Wrapping::AppleDouble;
    const uint32_t count = be16(file.data() + 24);
    if (26 + uint64_t{count} * 12 > file.size()) return "its entries lie past the end of the file";
    // Tells a missing fork entry from an empty one. An empty fork passes here and is refused later
    // by readResourceMap as shorter than its header.
    bool found = false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = file.data() + 26 + size_t{k} * 12;
        const uint32_t id = be32(e), off = be32(e + 4), len = be32(e + 8);
        // Entries of every kind are checked, including those skipped below, so one bad entry
        // refuses the whole file.
        if (uint64_t{off} + len > file.size()) return "entry " + std::to_string(id) + " lies past the end of the file";
        const uint8_t* body = file.data() + off;
        if (id == kEntryResourceFork) {
            out.fork.assign(body, body + len);
            found = true;
        } else if (id == kEntryRealName) {
            out.fileName.assign(reinterpret_cast<const char*>(body), len);
        } else if (id == kEntryFinderInfo && len >= 8) {
            out.fileType = be32(body);
            out.creator = be32(body + 4);
        }
    }
    return found ? std::string() : "it has no resource fork";
}

std::string openMacBinary(const std::vector<uint8_t>& file, ResourceFile& out) {
    const uint8_t* h = file.data();
    if (file.size() < kMacBinaryHeader) return "its MacBinary header is cut short";
    // A result of -1 is sent here on purpose by openResourceFile, so that a damaged header is
    // reported as such and not read as a raw fork.
    out.macBinaryVersion = macBinaryVersion(h);
    if (out.macBinaryVersion < 0) return "its MacBinary header CRC does not match";
    out.wrapping = Wrapping::MacBinary;
    out.fileName.assign(reinterpret_cast<const char*>(h + 2), h[1]);
    out.fileType = be32(h + 65);
    out.creator = be32(h + 69);
    // Rounds up to a multiple of 128: 0 stays 0, 1 becomes 128 and 128 stays 128.
    auto padded = [](uint64_t n) { return (n + 127) / 128 * 128; };
    const uint64_t secondary = out.macBinaryVersion >= 2 ? padded(be16(h + 120)) : 0;
    // The parts before the resource fork are each padded, so with no secondary header and 200
    // bytes of data the fork starts at 128 + 256 = 384. Its own padding is not demanded, so a file
    // may end right after the fork.
    const uint64_t rsrcAt = kMacBinaryHeader + secondary + padded(be32(h + 83));
    const uint64_t rsrcLen = be32(h + 87);
    if (rsrcAt + rsrcLen > file.size()) return "its resource fork runs past the end of the file";
    out.fork.assign(file.begin() + std::ptrdiff_t(rsrcAt), file.begin() + std::ptrdiff_t(rsrcAt + rsrcLen));
    return {};
}

/// The BinHex text after the colon that starts it, decoded from 6-bit characters and then from
/// its runs; what is wrong, or empty.
std::string binHexBytes(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
    const uint8_t* banner = findBanner(file.data(), file.size());
    // Starting at the banner keeps a colon in any text ahead of it from being taken for the start
    // of the data.
    size_t at = banner ? size_t(banner - file.data()) : 0;
    while (at < file.size() && file[at] != ':') ++at;
    if (at == file.size()) return "its BinHex text has no start";
    uint8_t value[256];
    std::memset(value, 0xFF, sizeof(value));
    for (uint8_t k = 0; k < 64; ++k) value[uint8_t(kBinHexAlphabet[k])] = k;
    std::vector<uint8_t> packed;
    uint32_t bits = 0, held = 0;
    for (++at;; ++at) {
        if (at == file.size()) return "its BinHex text has no end";
        const uint8_t c = file[at];
        if (c == ':') break;
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (value[c] == 0xFF) return "its BinHex text holds a character BinHex does not use";
        // Bits gather here until a byte is complete. Values 1, 2, 3 and 4 give the bytes 04, 20
        // and C4: after the second value 12 bits are held, the top 8 go out and 4 remain. Fewer
        // than 8 bits left at the closing colon are padding and are dropped.
        bits = (bits << 6 | value[c]) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            packed.push_back(uint8_t(bits >> held));
        }
    }
    out.clear();
    for (size_t k = 0; k < packed.size(); ++k) {
        if (packed[k] != kRunMarker) {
            out.push_back(packed[k]);
            continue;
        }
        if (++k == packed.size()) return "its BinHex text ends inside a run";
        // A marker followed by zero stands for the byte 0x90 itself.
        if (packed[k] == 0) {
            out.push_back(kRunMarker);
        } else {
            if (out.empty()) return "its BinHex text starts with a run";
            // Copied out first, because the insert must not be given a reference into the vector
            // it is growing.
            const uint8_t repeated = out.back();
            // The count includes the byte already written, so 41 90 05 yields five bytes of 41,
            // four of them added here. A count of 1 adds nothing.
            out.insert(out.end(), packed[k] - 1u, repeated);
        }
    }
    return {};
}

std::string openBinHex(const std::vector<uint8_t>& file, ResourceFile& out) {
    std::vector<uint8_t> b;
    if (std::string why = binHexBytes(file, b); !why.empty()) return why;
    out.wrapping = Wrapping::BinHex;
    // Besides the name, the header has 22 bytes: the name length, a byte after the name, 18 bytes
    // of fields and the CRC. For a five-character name the CRC covers 25 bytes and the data fork
    // starts at 27.
    if (b.empty() || b.size() < size_t{b[0]} + 22) return "its BinHex header is cut short";
    const size_t n = b[0];
    const uint8_t* h = b.data() + 1 + n + 1;
    if (crc16(b.data(), n + 20) != be16(h + 18)) return "its BinHex header CRC does not match";
    out.fileName.assign(reinterpret_cast<const char*>(b.data() + 1), n);
    out.fileType = be32(h);
    out.creator = be32(h + 4);
    const uint64_t dataAt = n + 22, dataLen = be32(h + 10), rsrcLen = be32(h + 14);
    const uint64_t rsrcAt = dataAt + dataLen + 2;
    // Each fork is followed by a two-byte CRC. The data fork is not kept, but its CRC is still
    // checked, so damage anywhere in the forks is reported.
    if (rsrcAt + rsrcLen + 2 > b.size()) return "its forks run past the end of the BinHex text";
    // Held to the text's size above, so within size_t on every platform.
    if (crc16(b.data() + size_t(dataAt), size_t(dataLen)) != be16(b.data() + size_t(dataAt + dataLen)))
        return "its BinHex data fork CRC does not match";
    if (crc16(b.data() + size_t(rsrcAt), size_t(rsrcLen)) != be16(b.data() + size_t(rsrcAt + rsrcLen)))
        return "its BinHex resource fork CRC does not match";
    out.fork.assign(b.begin() + std::ptrdiff_t(rsrcAt), b.begin() + std::ptrdiff_t(rsrcAt + rsrcLen));
    return {};
}

}  // namespace

const char* wrappingName(Wrapping w, int macBinaryVersion) {
    switch (w) {
        case Wrapping::RawFork:
            return "resource fork";
        case Wrapping::AppleDouble:
            return "AppleDouble";
        case Wrapping::AppleSingle:
            return "AppleSingle";
        case Wrapping::MacBinary:
            return macBinaryVersion == 3 ? "MacBinary III" : macBinaryVersion == 2 ? "MacBinary II" : "MacBinary";
        case Wrapping::BinHex:
            return "BinHex 4.0";
    }
    return "resource file";
}

std::string fourCCText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Works from the high bit down with the polynomial 0x1021. The crc argument is the starting value,
// so a checksum can be continued over a second block, and zero bytes return it unchanged.
uint16_t crc16(const uint8_t* bytes, size_t n, uint16_t crc) {
    for (size_t k = 0; k < n; ++k) {
        crc = uint16_t(crc ^ uint16_t(bytes[k]) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Judges by the head alone, with fileSize giving the length of the whole file. The raw fork comes
// last because it has no magic number, only offsets that have to make sense together.
bool looksLikeResourceFile(const uint8_t* head, size_t length, uint64_t fileSize) {
    if (length >= 8 && (be32(head) == kAppleSingleMagic || be32(head) == kAppleDoubleMagic) &&
        be32(head + 4) == kAppleVersion2)
        return true;
    // A header whose CRC fails counts as well, so that opening the file can say what is wrong with
    // it.
    if (length >= kMacBinaryHeader && macBinaryVersion(head) != 0) return true;
    if (findBanner(head, length) != nullptr) return true;
    return length >= kForkHeader && plausibleForkHeader(head, length, fileSize);
}

std::string readResourceMap(const uint8_t* fork, size_t size, std::vector<Resource>& out) {
    out.clear();
    if (size < kForkHeader) return "the resource fork is shorter than its header";
    const uint64_t dataOff = be32(fork), mapOff = be32(fork + 4), dataLen = be32(fork + 8), mapLen = be32(fork + 12);
    if (dataOff + dataLen > size) return "the resource data lies past the end of the fork";
    if (mapOff + mapLen > size) return "the resource map lies past the end of the fork";
    if (mapLen < kMapHeader + 2) return "the resource map is shorter than its header";
    const uint8_t* map = fork + mapOff;
    const uint64_t mapEnd = mapOff + mapLen;
    // Both offsets count from the start of the map. nameList is not checked here, since it matters
    // only when a resource has a name; readReferences checks it then.
    const uint64_t typeList = mapOff + be16(map + 24), nameList = mapOff + be16(map + 26);
    if (typeList + 2 > mapEnd) return "the type list lies past the end of the resource map";
    // The field holds the count minus one, and the mask turns 0xFFFF into zero types.
    const uint32_t types = (be16(fork + typeList) + 1) & 0xFFFF;
    const uint64_t typesEnd = typeList + 2 + uint64_t{types} * kTypeEntry;
    if (typesEnd > mapEnd) return "the type list runs past the end of the resource map";
    // Every list is placed first: a list inside the type list, or over another one, is a map
    // that loops, and would be read again and again.
    struct List {
        uint64_t at, end;
        uint32_t type, count;
    };
    std::vector<List> lists;
    for (uint32_t t = 0; t < types; ++t) {
        const uint8_t* e = fork + typeList + 2 + t * kTypeEntry;
        // Also stored minus one, but without a mask: 0xFFFF means 65536 references. The list's
        // offset counts from the type list, not from the map.
        const uint32_t count = be16(e + 4) + 1;
        const uint64_t refList = typeList + be16(e + 6);
        const uint64_t refEnd = refList + uint64_t{count} * kReference;
        if (refList < typesEnd) return "a reference list of type '" + fourCCText(be32(e)) + "' lies in the type list";
        if (refEnd > mapEnd) return "the references of type '" + fourCCText(be32(e)) + "' run past the resource map";
        lists.push_back({refList, refEnd, be32(e), count});
    }
    // Sorting by position means only neighbours need comparing: lists at 100 to 124 and 112 to 136
    // overlap and are refused. The sort works on a copy, so the resources still come out in the
    // order of the type list.
    std::vector<List> sorted = lists;
    std::sort(sorted.begin(), sorted.end(), [](const List& a, const List& b) { return a.at < b.at; });
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k].at < sorted[k - 1].end) return "two types share their references: the type list loops";
    for (const List& l : lists)
        if (std::string why = readReferences(fork, size_t(mapEnd), size_t(nameList), l.type, size_t(l.at), l.count,
                                             dataOff, dataOff + dataLen, out);
            !why.empty())
            return why;
    return {};
}

std::string openResourceFile(const std::vector<uint8_t>& file, ResourceFile& out) {
    // Clears whatever an earlier call left, since the openers fill in only the details their
    // wrapping has.
    out = ResourceFile{};
    std::string why;
    const uint8_t* b = file.data();
    // Once the magic number matches, a wrong version is an error and the other wrappings are not
    // tried.
    if (file.size() >= 8 && (be32(b) == kAppleSingleMagic || be32(b) == kAppleDoubleMagic)) {
        why = be32(b + 4) == kAppleVersion2 ? openAppleFile(file, out)
                                            : "its AppleSingle or AppleDouble version is not 2";
    } else if (file.size() >= kMacBinaryHeader && macBinaryVersion(b) != 0) {
        why = openMacBinary(file, out);
    } else if (findBanner(b, std::min<size_t>(file.size(), 4096)) != nullptr) {
        why = openBinHex(file, out);
    } else {
        out.fork = file;
    }
    if (!why.empty()) return why;
    return readResourceMap(out.fork.data(), out.fork.size(), out.resources);
}

std::vector<uint8_t> writeFork(const std::vector<NewResource>& resources) {
    constexpr uint32_t kDataAt = 256;
    std::vector<uint8_t> fork(kDataAt, 0);
    std::vector<uint32_t> dataOffsets;
    for (const NewResource& r : resources) {
        // Offsets count from the start of the data area and lead to the length word, as
        // readReferences expects.
        dataOffsets.push_back(uint32_t(fork.size() - kDataAt));
        put32(fork, uint32_t(r.data.size()));
        fork.insert(fork.end(), r.data.begin(), r.data.end());
    }
    const uint32_t dataLen = uint32_t(fork.size() - kDataAt);
    // The types in order of first appearance, each with its resources.
    std::vector<uint32_t> types;
    for (const NewResource& r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    std::vector<uint8_t> map(kMapHeader, 0);
    set16(map, 24, kMapHeader);
    // An empty list of resources stores 0xFFFF here, which readResourceMap reads back as no types.
    put16(map, uint32_t(types.size()) - 1);
    std::vector<uint8_t> refs, names;
    // Reference lists are placed from the type count onwards. With two types the first list is at
    // 2 + 16 = 18, and if it has three references the second is at 54.
    const size_t refsAt = 2 + types.size() * kTypeEntry;
    for (uint32_t type : types) {
        uint32_t count = 0;
        const size_t listAt = refsAt + refs.size();
        for (size_t k = 0; k < resources.size(); ++k) {
            const NewResource& r = resources[k];
            if (r.type != type) continue;
            ++count;
            put16(refs, uint16_t(r.id));
            put16(refs, r.name.empty() ? 0xFFFF : uint32_t(names.size()));
            refs.push_back(r.attributes);
            refs.push_back(uint8_t(dataOffsets[k] >> 16));
            put16(refs, dataOffsets[k] & 0xFFFF);
            put32(refs, 0);
            if (!r.name.empty()) {
                // The length is stored in one byte, so longer names are cut to 255.
                const size_t n = std::min<size_t>(r.name.size(), 255);
                names.push_back(uint8_t(n));
                names.insert(names.end(), r.name.begin(), r.name.begin() + std::ptrdiff_t(n));
            }
        }
        put32(map, type);
        put16(map, count - 1);
        put16(map, uint32_t(listAt));
    }
    map.insert(map.end(), refs.begin(), refs.end());
    // The map ends with the references at this point, so its size is where the names begin. The
    // names must be added after this.
    set16(map, 26, uint32_t(map.size()));
    map.insert(map.end(), names.begin(), names.end());
    const uint32_t mapAt = uint32_t(fork.size()), mapLen = uint32_t(map.size());
    // The header goes in last, when all four figures are known, and into both places, because
    // plausibleForkHeader compares the map's copy with the fork's. The map may be appended only
    // after this.
    for (std::vector<uint8_t>* header : {&fork, &map}) {
        set32(*header, 0, kDataAt);
        set32(*header, 4, mapAt);
        set32(*header, 8, dataLen);
        set32(*header, 12, mapLen);
    }
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

namespace {

std::vector<uint8_t> finderInfo(const FileInfo& info) {
    std::vector<uint8_t> b;
    put32(b, info.type);
    put32(b, info.creator);
    b.resize(32, 0);
    return b;
}

std::vector<uint8_t> appleFile(uint32_t magic, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries) {
    std::vector<uint8_t> b;
    put32(b, magic);
    put32(b, kAppleVersion2);
    b.resize(24, 0);
    put16(b, uint32_t(entries.size()));
    // The first body follows the whole entry table, and the bodies must be appended below in the
    // same order as their entries for these offsets to hold.
    uint32_t at = uint32_t(26 + 12 * entries.size());
    for (const auto& [id, body] : entries) {
        put32(b, id);
        put32(b, at);
        put32(b, uint32_t(body.size()));
        at += uint32_t(body.size());
    }
    for (const auto& entry : entries) b.insert(b.end(), entry.second.begin(), entry.second.end());
    return b;
}

// macBinaryVersion accepts no name length above 63, and the BinHex writer uses the same limit.
std::string shortName(const FileInfo& info) { return info.name.substr(0, 63); }

}  // namespace

std::vector<uint8_t> wrapAppleDouble(const std::vector<uint8_t>& fork, const FileInfo& info) {
    return appleFile(kAppleDoubleMagic, {{kEntryFinderInfo, finderInfo(info)}, {kEntryResourceFork, fork}});
}

std::vector<uint8_t> wrapAppleSingle(const std::vector<uint8_t>& fork, const FileInfo& info) {
    const std::vector<uint8_t> name(info.name.begin(), info.name.end());
    return appleFile(kAppleSingleMagic,
                     {{kEntryRealName, name}, {kEntryFinderInfo, finderInfo(info)}, {kEntryResourceFork, fork}});
}

std::vector<uint8_t> wrapMacBinary(const std::vector<uint8_t>& fork, const FileInfo& info, int version) {
    std::vector<uint8_t> h(kMacBinaryHeader, 0);
    const std::string name = shortName(info);
    // A header with an empty name would not be recognised on reading, so "?" takes its place. The
    // data fork's length at 83 stays zero, which puts the resource fork straight after the header.
    h[1] = uint8_t(name.empty() ? 1 : name.size());
    std::memcpy(h.data() + 2, name.empty() ? "?" : name.data(), h[1]);
    set32(h, 65, info.type);
    set32(h, 69, info.creator);
    set32(h, 87, uint32_t(fork.size()));
    if (version >= 2) {
        if (version == 3) std::memcpy(h.data() + 102, "mBIN", 4);
        h[122] = uint8_t(version == 3 ? 130 : 129);
        h[123] = 129;
        // The CRC covers the 124 bytes before it, so all other fields must be set by now. Version
        // 1 leaves this whole area zero, which is how macBinaryVersion recognises it.
        set16(h, 124, crc16(h.data(), 124));
    }
    h.insert(h.end(), fork.begin(), fork.end());
    h.resize((h.size() + 127) / 128 * 128, 0);
    return h;
}

std::vector<uint8_t> wrapBinHex(const std::vector<uint8_t>& fork, const FileInfo& info) {
    const std::string name = shortName(info);
    std::vector<uint8_t> b;
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    put32(b, info.type);
    put32(b, info.creator);
    put16(b, 0);
    put32(b, 0);
    put32(b, uint32_t(fork.size()));
    // Covers everything from the name's length byte to the fork lengths, so it has to be computed
    // before anything more is appended.
    put16(b, crc16(b.data(), b.size()));
    put16(b, 0);  // the empty data fork's CRC
    b.insert(b.end(), fork.begin(), fork.end());
    put16(b, crc16(fork.data(), fork.size()));
    // The marker byte is the one byte that needs escaping; no runs are made.
    std::vector<uint8_t> packed;
    for (uint8_t v : b) {
        packed.push_back(v);
        if (v == kRunMarker) packed.push_back(0);
    }
    std::string text = std::string(kBinHexBanner) + " with BinHex 4.0)\r\n\r\n:";
    size_t column = 1;
    for (size_t k = 0; k < packed.size(); k += 3) {
        uint32_t group = uint32_t(packed[k]) << 16;
        const size_t n = std::min<size_t>(3, packed.size() - k);
        if (n > 1) group |= uint32_t(packed[k + 1]) << 8;
        if (n > 2) group |= packed[k + 2];
        // A group of n bytes needs n + 1 characters: three bytes make four, and a last single byte
        // makes two. The spare low bits are zero, and binHexBytes drops them because they never
        // fill a byte.
        for (size_t c = 0; c < n + 1; ++c) {
            text += kBinHexAlphabet[(group >> (18 - 6 * c)) & 63];
            if (++column == 64) {
                text += "\r\n";
                column = 0;
            }
        }
    }
    text += ":\r\n";
    return {text.begin(), text.end()};
}

}  // namespace zelhost::rsrc
