// Resource files: a fork the writer makes reads back the same through every wrapping, and a
// damaged map or wrapping gives the sentence that says what is wrong, reading nothing outside
// the file.
#include "host/resource_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zeltest {
namespace {

using namespace zelhost::rsrc;

// Both round-trip and damage tests start from this list: writeFork turns it into a fork, the tests
// wrap or spoil that fork, and openResourceFile parses the result. expectThree builds the list
// afresh to compare, so a change here moves both sides together, but the fixed offsets and the id
// 128 in the damage rows must then be changed by hand. The entries cover a negative id, an empty
// name, a nonzero attribute and a long run of 0x90, the byte BinHex uses as its repeat marker.
std::vector<NewResource> threeResources() {
    return {
        {kSndType, 128, "Gong", 0, {0, 2, 0, 1, 0x80, 0x51, 0, 0, 0, 0, 0, 14}},
        {fourCC("STR "), 300, "", 0x20, {5, 'h', 'e', 'l', 'l', 'o'}},
        {kSndType, -2, "Door/slam", 0, std::vector<uint8_t>(1000, 0x90)},
    };
}

// Compares in map order, not list order: both 'snd ' entries (0 and 2) come before the 'STR '
// entry (1), so position 1 in the file is checked against entry 2, id -2.
void expectThree(const ResourceFile& f) {
    const std::vector<NewResource> want = threeResources();
    // Stops before the loop can index past a shorter list. The assertion leaves this helper alone,
    // so the calling test goes on to its next checks.
    ASSERT_EQ(f.resources.size(), want.size());
    // The map lists the resources type by type.
    const size_t order[] = {0, 2, 1};
    for (size_t k = 0; k < want.size(); ++k) {
        const Resource& got = f.resources[k];
        const NewResource& w = want[order[k]];
        EXPECT_EQ(got.type, w.type);
        EXPECT_EQ(got.id, w.id);
        // An empty name in the list stands for a resource without a name, as with 'STR ' 300.
        EXPECT_EQ(got.named, !w.name.empty());
        EXPECT_EQ(got.name, w.name);
        EXPECT_EQ(got.attributes, w.attributes);
        EXPECT_EQ(resourceData(f, got), w.data);
    }
}

TEST(ResourceFiles, EveryWrappingReadsBackWhatTheWriterPutIn) {
    const std::vector<uint8_t> fork = writeFork(threeResources());
    const FileInfo info{"Sounds", fourCC("sfil"), fourCC("movr")};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Wrapping wrapping;
        // Stays 0 for the wrappings that are not MacBinary.
        int macBinaryVersion;
        bool carriesInfo;
    } rows[] = {
        {"raw fork", fork, Wrapping::RawFork, 0, false},
        {"AppleDouble", wrapAppleDouble(fork, info), Wrapping::AppleDouble, 0, true},
        {"AppleSingle", wrapAppleSingle(fork, info), Wrapping::AppleSingle, 0, true},
        {"MacBinary", wrapMacBinary(fork, info, 1), Wrapping::MacBinary, 1, true},
        {"MacBinary II", wrapMacBinary(fork, info, 2), Wrapping::MacBinary, 2, true},
        {"MacBinary III", wrapMacBinary(fork, info, 3), Wrapping::MacBinary, 3, true},
        {"BinHex", wrapBinHex(fork, info), Wrapping::BinHex, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The check gets at most the first 4096 bytes, with the full file size passed separately.
        EXPECT_TRUE(looksLikeResourceFile(row.file.data(), std::min<size_t>(row.file.size(), 4096), row.file.size()));
        ResourceFile f;
        // An empty string means success. A failure here ends the whole test, so the later rows do
        // not run.
        ASSERT_EQ(openResourceFile(row.file, f), "");
        EXPECT_EQ(f.wrapping, row.wrapping);
        EXPECT_EQ(f.macBinaryVersion, row.macBinaryVersion);
        EXPECT_EQ(f.fork, fork);
        expectThree(f);
        if (row.carriesInfo) {
            EXPECT_EQ(f.fileType, info.type);
            EXPECT_EQ(f.creator, info.creator);
        }
        // AppleDouble carries type and creator but is left out of the name check, as is the raw
        // fork, which has no file info.
        if (row.wrapping != Wrapping::AppleDouble && row.carriesInfo) {
            EXPECT_EQ(f.fileName, "Sounds");
        }
    }
}

TEST(ResourceFiles, SoundFilesAndTextAreNotTakenForResourceFiles) {
    // The lengths are given because these heads hold zero bytes: without its 16, the first would
    // end after five characters. The FORM literal is split after \x20 so that the A of AIFF is not
    // read as another hex digit.
    const std::vector<std::string> heads = {std::string("RIFF\x24\0\0\0WAVEfmt ", 16),
                                            std::string("FORM\0\0\0\x20"
                                                        "AIFF",
                                                        12),
                                            std::string("\0\x02\0\0\0\x01\x80\x51\0\0\0\0\0\x0e\0\0", 16),
                                            "just some text, long enough for a header"};
    for (const std::string& h : heads) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(looksLikeResourceFile(reinterpret_cast<const uint8_t*>(h.data()), h.size(), h.size()));
    }
}

// Writes big-endian and drops the bits above 16; the caller keeps at + 1 inside the buffer.
void set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // reach a sign bit.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(ResourceFiles, ADamagedMapOrWrappingSaysWhatIsWrong) {
    const std::vector<uint8_t> fork = writeFork(threeResources());
    // Bytes 4 to 7 of the fork header hold the map's offset, so the positions below follow the
    // data's size.
    const size_t map = get32(fork, 4);
    const size_t typeList = map + 28;
    // The type list is a two-byte count less one, then 8 bytes a type: the code at 0, its
    // reference count less one at 4, its reference offset from the type list at 6. With two types
    // the first reference starts at 2 + 16 = 18, which is the value that makes the second type
    // share the first one's references. Within a reference, the name offset is at 2 and the
    // three-byte data offset at 5.
    const size_t firstRef = typeList + 2 + 2 * 8;  // two types
    using Damage = std::function<std::vector<uint8_t>()>;
    auto forkWith = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        // Captures by value, since change refers to a temporary that is gone by the time the loop
        // calls the row. Each call spoils its own copy of the fork.
        return Damage([=] {
            std::vector<uint8_t> b = fork;
            change(b);
            return b;
        });
    };
    const FileInfo info{"Sounds"};
    const struct {
        const char* name;
        Damage file;
        const char* says;
    } rows[] = {
        {"map offset past the fork", forkWith([](auto& b) { b[4] = 0x7F; }),
         "the resource map lies past the end of the fork"},
        {"data length past the fork", forkWith([](auto& b) { b[8] = 0x01; }),
         "the resource data lies past the end of the fork"},
        {"cut short", forkWith([](auto& b) { b.resize(b.size() - 3); }),
         "the resource map lies past the end of the fork"},
        {"type list offset past the map", forkWith([=](auto& b) { set16(b, map + 24, 0xFFF0); }),
         "the type list lies past the end of the resource map"},
        {"more types than the map holds", forkWith([=](auto& b) { set16(b, typeList, 0x7000); }),
         "the type list runs past the end of the resource map"},
        {"references inside the type list", forkWith([=](auto& b) { set16(b, typeList + 2 + 6, 2); }),
         "a reference list of type 'snd ' lies in the type list"},
        {"two types share references", forkWith([=](auto& b) { set16(b, typeList + 2 + 8 + 6, 2 + 16); }),
         "two types share their references: the type list loops"},
        {"more references than the map holds", forkWith([=](auto& b) { set16(b, typeList + 2 + 4, 0xFFFE); }),
         "the references of type 'snd ' run past the resource map"},
        {"name past the name list", forkWith([=](auto& b) { set16(b, firstRef + 2, 0x7FFF); }),
         "the name of resource 128 lies past the name list"},
        {"data offset past the data", forkWith([=](auto& b) { b[firstRef + 5] = 0x70; }),
         "the data of resource 128 lies past the resource data"},
        {"data length past the data", forkWith([](auto& b) { b[256] = 0x10; }),
         "the data of resource 128 runs past the resource data"},
        {"MacBinary II header CRC", Damage([&] {
             // Byte 125 is the low half of the header's stored CRC, so one flipped bit breaks the
             // match while the other fields stay valid.
             auto b = wrapMacBinary(fork, info, 2);
             b[125] ^= 1;
             return b;
         }),
         "its MacBinary header CRC does not match"},
        {"MacBinary fork past the end", Damage([&] {
             auto b = wrapMacBinary(fork, info, 1);
             // Leaves 72 bytes after the 128-byte header, fewer than the fork length that header
             // states.
             b.resize(200);
             return b;
         }),
         "its resource fork runs past the end of the file"},
        {"BinHex resource fork CRC", Damage([&] {
             const std::vector<uint8_t> other = writeFork({{kSndType, 129, "", 0, {1, 2, 3}}});
             auto b = wrapBinHex(other, info);
             // The last group of characters holds the CRC: a character of it changed.
             const size_t at = b.size() - 4;
             // Picks a different letter whichever stands there; both belong to the BinHex
             // alphabet, so the text still decodes and the CRC comparison is what fails.
             b[at] = b[at] == 'A' ? 'B' : 'A';
             return b;
         }),
         "its BinHex resource fork CRC does not match"},
        {"BinHex foreign character", Damage([&] {
             auto b = wrapBinHex(fork, info);
             b[b.size() - 10] = '~';
             return b;
         }),
         "its BinHex text holds a character BinHex does not use"},
        {"BinHex without its end", Damage([&] {
             auto b = wrapBinHex(fork, info);
             // Cuts off the closing colon that marks the end of BinHex text.
             b.resize(b.size() - 3);
             return b;
         }),
         "its BinHex text has no end"},
        {"AppleDouble entry past the end", Damage([&] {
             auto b = wrapAppleDouble(fork, info);
             // Entry 2 is the resource fork; one missing byte is enough to put its end outside the
             // file.
             b.resize(b.size() - 1);
             return b;
         }),
         "entry 2 lies past the end of the file"},
        {"AppleDouble version 1", Damage([&] {
             auto b = wrapAppleDouble(fork, info);
             // The version is the four bytes from offset 4, so this turns 0x00020000 into
             // 0x00010000.
             b[5] = 1;
             return b;
         }),
         "its AppleSingle or AppleDouble version is not 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResourceFile f;
        // The damaged bytes are made here, inside the row's trace, and outlive the call that
        // parses them.
        const std::vector<uint8_t> bytes = row.file();
        EXPECT_EQ(openResourceFile(bytes, f), row.says);
    }
}

}  // namespace
}  // namespace zeltest
