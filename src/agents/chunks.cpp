/*
 * Positions on the stream and decodes chunk headers, then works out where the next chunk may
 * start. A walk alternates readHeader and nextChunk, the first supplying the body position the
 * second steps from. No state is kept between calls: the stream's position is the only thing they
 * share, and negative results pass straight back to the caller.
 */
#include "agents/chunks.h"

#include <cstdio>
#include <limits>

namespace zel::chunks {

ZelResult readExact(IZelStream* stream, void* buffer, uint32_t count) {
    uint32_t actual = 0;
    if (ZelResult r = stream->Read(buffer, count, &actual); r < 0) return r;
    return actual == count ? kResultOk : kResultEndOfStream;
}

ZelResult readU32(IZelStream* stream, bytes::Order order, uint32_t& value) {
    uint8_t b[4];
    if (ZelResult r = readExact(stream, b, 4); r < 0) return r;
    value = order == bytes::Order::Little ? bytes::loadLE32(b) : bytes::loadBE32(b);
    return kResultOk;
}

// The longest text, "-2147483648", takes 12 bytes with its terminator, so the key is never cut.
void decimalKey(char (&key)[kKeyCapacity], int32_t id) { (void)std::snprintf(key, sizeof(key), "%d", id); }

int32_t truncSaturated(double v) {
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    // A NaN fails both range tests above and is caught here, before the cast, which is undefined
    // for NaN and for values outside the int32_t range.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(v);
}

ZelResult readHeader(IZelStream* stream, bytes::Order order, uint32_t chunkStart, uint32_t& id, uint32_t& size,
                     uint32_t& body) {
    if (ZelResult r = stream->SetPosition(chunkStart); r < 0) return r;
    uint8_t header[kHeaderBytes];
    if (ZelResult r = readExact(stream, header, sizeof(header)); r < 0) return r;
    const bool little = order == bytes::Order::Little;
    id = little ? bytes::loadLE32(header) : bytes::loadBE32(header);
    size = little ? bytes::loadLE32(header + 4) : bytes::loadBE32(header + 4);
    // The body position is asked of the stream, so it reflects where the eight header bytes really
    // ended.
    return stream->GetPosition(&body);
}

int32_t saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

ZelResult addAnchor(IZelDictionary* markers, int32_t id, int32_t position, const char* label) {
    char key[kKeyCapacity];
    decimalKey(key, id);
    IZelDictionary* anchor = nullptr;  // borrowed
    if (ZelResult r = markers->CreateSubDictionary(&anchor, key); r < 0) return r;
    if (ZelResult r = anchor->Put(kZelTypeInt32, &id, 4, "Anchor_Id"); r < 0) return r;
    if (ZelResult r = anchor->Put(kZelTypeInt32, &position, 4, "Anchor_FrameStart"); r < 0) return r;
    // Without a label the key is left out altogether.
    return label ? anchor->Put(kZelTypeString, label, 0, "Anchor_Label") : kResultOk;
}

bool nextChunk(uint32_t chunkStart, uint32_t body, uint32_t skip, uint32_t formSize, uint32_t end, uint32_t& next) {
    // With body 20 and skip 5 the candidate is 20 + 5 + 1 = 26. A skip of 0xFFFFFFFF gives a sum
    // above 32 bits, which the form size test then rejects; that test also makes the narrowing
    // cast below lossless.
    const uint64_t candidate = static_cast<uint64_t>(body) + skip + (skip & 1u);
    if (candidate > formSize) return false;
    if (candidate + kHeaderBytes > end) return false;
    if (candidate <= chunkStart) return false;
    next = static_cast<uint32_t>(candidate);
    return true;
}

ZelResult chunkBodyBytes(IZelStream* stream, bytes::Order order, uint32_t& bodyBytes) {
    uint32_t position = 0, end = 0;
    if (ZelResult r = stream->GetPosition(&position); r < 0) return r;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;
    bodyBytes = end > position ? end - position : 0;
    if (position < kHeaderBytes) return kResultOk;
    uint32_t size = 0;
    // The size is the second word of the header, hence four bytes back. With the body at 20 and
    // the end at 50, a stored size of 100 yields 30 and one of 12 yields 12.
    if (ZelResult r = stream->SetPosition(position - 4); r < 0) return r;
    if (ZelResult r = readU32(stream, order, size); r < 0) return r;
    if (ZelResult r = stream->SetPosition(position); r < 0) return r;
    if (size < bodyBytes) bodyBytes = size;
    return kResultOk;
}

}  // namespace zel::chunks
