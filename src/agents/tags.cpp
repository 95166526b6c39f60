/*
 * Gathers what a reader finds in a sound file into one dictionary for the host, and fetches single
 * values back out of the format dictionary for a writer. Each put goes through ensure(), so the
 * dictionary exists only once there is something to store, and send() does nothing without it.
 * File texts pass from readText() to putText(), which cuts them at the first zero byte. On the
 * writer's side an absent key or a value of another type is no error: the result is simply empty
 * or not found.
 */
#include "agents/tags.h"

#include <cstring>

#include "agents/chunks.h"
#include "services/sound_services.h"
#include "zel/agents.h"

namespace zel::tags {

// The limit is tested before the byte is read, so a text that fills its buffer without a zero byte
// is never read past its end.
uint32_t textLength(const uint8_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

ZelResult Found::ensure() {
    if (dict_) return kResultOk;
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback_, services); r < 0) return r;
    return services->NewDictionary(dict_.put());
}

// The stored size counts the terminator. Appending "cd" to "ab" finds a size of 3 and allocates 3
// + 2 + 1 = 6 bytes; the old terminator's place takes the line break, "cd" follows, and a new zero
// byte ends it.
ZelResult Found::putText(const char* key, const char* text, uint32_t length, bool append) {
    length = textLength(reinterpret_cast<const uint8_t*>(text), length);
    if (length == 0) return kResultOk;
    if (ZelResult r = ensure(); r < 0) return r;
    uint32_t before = 0;
    // A failed lookup counts as no earlier text, so the new one is stored alone, without a leading
    // line break.
    if (append && dict_->GetValueSize(0, &before, key) < 0) before = 0;
    IZelHandleMemory* memory = nullptr;
    if (ZelResult r = memory_.get(memory); r < 0) return r;
    exportio::LockedHandle joined;
    if (ZelResult r = joined.allocate(memory, before + length + 1, false); r < 0) return r;
    char* out = reinterpret_cast<char*>(joined.data());
    uint32_t at = 0;
    if (before > 0) {
        if (ZelResult r = dict_->Get(kZelTypeString, out, before, key); r < 0) return r;
        at = before - 1;
        out[at++] = '\n';
    }
    std::memcpy(out + at, text, length);
    out[at + length] = '\0';
    return dict_->Put(kZelTypeString, out, 0, key);
}

// A text over the cap leaves the stream after the bytes kept, not after the whole text: of 70000
// bytes, 4465 stay unread. A caller that reads on must set the position itself.
ZelResult Found::readText(IZelStream* stream, uint32_t bytes, const char* key, bool append) {
    if (bytes > kMostTextBytes) bytes = kMostTextBytes;
    if (bytes == 0) return kResultOk;
    IZelHandleMemory* memory = nullptr;
    if (ZelResult r = memory_.get(memory); r < 0) return r;
    exportio::LockedHandle text;
    if (ZelResult r = text.allocate(memory, bytes, false); r < 0) return r;
    if (ZelResult r = chunks::readExact(stream, text.data(), bytes); r < 0) return r;
    return putText(key, reinterpret_cast<const char*>(text.data()), bytes, append);
}

// Unlike readText(), this neither caps the count nor stops at a zero byte; a caller that wants a
// limit applies it beforehand.
ZelResult Found::readBlock(IZelStream* stream, uint32_t bytes, const char* key) {
    if (bytes == 0) return kResultOk;
    IZelHandleMemory* memory = nullptr;
    if (ZelResult r = memory_.get(memory); r < 0) return r;
    exportio::LockedHandle block;
    if (ZelResult r = block.allocate(memory, bytes, false); r < 0) return r;
    if (ZelResult r = chunks::readExact(stream, block.data(), bytes); r < 0) return r;
    return putBlock(key, block.data(), bytes);
}

ZelResult Found::putTextIfNew(const char* key, const char* text, uint32_t length) {
    uint32_t size = 0;
    if (dict_ && dict_->GetValueSize(0, &size, key) >= 0) return kResultOk;
    return putText(key, text, length, false);
}

ZelResult Found::putInt(const char* key, int32_t value) {
    if (ZelResult r = ensure(); r < 0) return r;
    return dict_->Put(kZelTypeInt32, &value, 4, key);
}

ZelResult Found::putDouble(const char* key, double value) {
    if (ZelResult r = ensure(); r < 0) return r;
    return dict_->Put(kZelTypeDouble, &value, 8, key);
}

ZelResult Found::putBlock(const char* key, const uint8_t* bytes, uint32_t count) {
    if (ZelResult r = ensure(); r < 0) return r;
    return dict_->Put(kZelTypeBlock, bytes, count, key);
}

ZelResult Found::send(IZelReceptorAnchor* anchorReceptor) {
    if (!anchorReceptor || !dict_) return kResultOk;
    ZelResult r = kResultOk;
    auto receptor = query<IZelReceptorSoundData>(anchorReceptor, &r);
    // Tested ahead of the general failure, so that a host without this interface does not make the
    // whole read fail.
    if (r == kResultNoSuchInterface) return kResultOk;
    if (r < 0) return r;
    return receptor->SetSoundData(dict_.get());
}

// The size is cleared first and set last, so every early return leaves the value empty, even when
// memory was already allocated or an earlier load had filled it.
ZelResult Held::load(IZelDictionary* formatDict, const char* key, int32_t type, exportio::HandleMemory& memory) {
    size_ = 0;
    if (!formatDict) return kResultOk;
    uint32_t size = 0;
    ZelResult r = formatDict->GetValueSize(0, &size, key);
    if (r == kResultKeyNotFound) return kResultOk;
    if (r < 0) return r;
    if (size == 0) return kResultOk;
    IZelHandleMemory* host = nullptr;
    if (r = memory.get(host); r < 0) return r;
    if (r = handle_.allocate(host, size, false); r < 0) return r;
    r = formatDict->Get(type, handle_.data(), size, key);
    // A value of another type under the key is no tag of this one.
    if (r == kResultTypeMismatch) return kResultOk;
    if (r < 0) return r;
    // A stored string's size includes its terminator: "abc" has size 4 and is held as 3 bytes. A
    // block keeps its full size, zero bytes included.
    size_ = type == kZelTypeString ? textLength(handle_.data(), size) : size;
    return kResultOk;
}

// The result must be judged by `found` as well: an absent key returns success too, and the value
// is then not to be used.
ZelResult getInt(IZelDictionary* formatDict, const char* key, int32_t& value, bool& found) {
    found = false;
    if (!formatDict) return kResultOk;
    ZelResult r = formatDict->Get(kZelTypeInt32, &value, 4, key);
    if (r == kResultKeyNotFound || r == kResultTypeMismatch) return kResultOk;
    found = r >= 0;
    return r < 0 ? r : kResultOk;
}

ZelResult getDouble(IZelDictionary* formatDict, const char* key, double& value, bool& found) {
    found = false;
    if (!formatDict) return kResultOk;
    ZelResult r = formatDict->Get(kZelTypeDouble, &value, 8, key);
    if (r == kResultKeyNotFound || r == kResultTypeMismatch) return kResultOk;
    found = r >= 0;
    return r < 0 ? r : kResultOk;
}

}  // namespace zel::tags
