/*
 * Carries a sound from an export chain to an output stream, with the setup and label handling a
 * writer needs around that. startExport produces the chain and the record, bigEndianConversion
 * picks a conversion from a sample size, and copySamples pulls the chain through a handle buffer
 * and writes converted samples with writeAll. Label reading and sample copying both borrow the
 * host's handle memory through a HandleMemory, which must outlive the blocks taken from it.
 */
#include "agents/export_io.h"

#include <cstring>

#include "agents/agent_format.h"
#include "agents/container_bytes.h"
#include "services/sound_services.h"

namespace zel::exportio {

ZelResult writeAll(IZelStream* output, const void* data, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        uint32_t accepted = 0;
        if (ZelResult r = output->Write(p, count, &accepted); r < 0) return r;
        if (accepted == 0) return kResultEndOfStream;
        // A count above what was offered would move the pointer past the data and wrap the
        // unsigned remainder, keeping the loop running.
        if (accepted > count) accepted = count;
        p += accepted;
        count -= accepted;
    }
    return kResultOk;
}

// The pointer handed out is borrowed; this object keeps the reference. A failed query that leaves
// nothing stored is tried again on the next call.
ZelResult HandleMemory::get(IZelHandleMemory*& out) {
    if (!memory_) {
        ZelResult r = kResultOk;
        memory_ = query<IZelHandleMemory>(callback_, &r);
        if (r < 0) return r;
        if (!memory_) return kResultOutOfMemory;
    }
    out = memory_.get();
    return kResultOk;
}

// Unlocking comes before disposal, and only if the lock succeeded: a handle that was obtained but
// could not be locked is still disposed.
LockedHandle::~LockedHandle() {
    if (data_) memory_->UnlockHandle(handle_);
    if (handle_) memory_->DisposeHandle(handle_);
}

ZelResult LockedHandle::allocate(IZelHandleMemory* memory, uint32_t wanted, bool orLess, uint32_t least) {
    memory_ = memory;
    // A floor of one ends the halving, since size reaches 0 and fails the loop test. Without
    // orLess the step goes straight to 0, so one refusal is final. Halving from 1048576 gives
    // 524288, then 262144, and size() reports what was granted.
    if (least == 0) least = 1;
    for (uint32_t size = wanted; size >= least; size = orLess ? size / 2 : 0) {
        handle_ = memory->NewHandle(size);
        if (handle_) {
            size_ = size;
            break;
        }
    }
    if (!handle_) return kResultOutOfMemory;
    data_ = static_cast<uint8_t*>(memory->LockHandle(handle_));
    return data_ ? kResultOk : kResultOutOfMemory;
}

ZelResult startExport(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                      IZelStream* output, const ZelId& agent, ExportStart& out) {
    if (!self || !callback || !soundStream || !formatDict || !output) return kResultInvalidArgument;
    // Retained only after the null checks. The reference belongs to the caller's ExportStart, so
    // it is released with that object even when a later step fails.
    out.output = ZelRef<IZelStream>::retain(output);
    if (ZelResult r = getSoundServices(callback, out.services); r < 0) return r;
    IZelSoundServices* services = out.services.get();
    if (ZelResult r = services->GetSoundFormat(formatDict, &out.record); r < 0) return r;
    ZelRef<IZelDictionary> settings;
    if (ZelResult r = self->GetSettings(settings.put()); r < 0) return r;
    // A writer with no settings still gets a dictionary, because the chain is built from one in
    // either case.
    if (!settings) {
        if (ZelResult r = services->NewDictionary(settings.put()); r < 0) return r;
    }
    // The record goes in as the source format and is overwritten with the delivered one, so the
    // source figures are gone after this call.
    if (ZelResult r =
            services->BuildExportChain(&out.record, soundStream, &agent, settings.get(), &out.record, out.chain.put());
        r < 0)
        return r;
    return out.chain ? kResultOk : kResultInvalidArgument;
}

// Entries are found in two steps, the index giving a key and the key giving the dictionary. The
// anchor is cleared in between, so a lookup that succeeds without storing anything is reported as
// an invalid argument.
ZelResult anchorAt(IZelDictionary* list, uint32_t index, IZelDictionary*& anchor) {
    int32_t type = 0;
    const char* key = nullptr;
    if (ZelResult r = list->GetEntryAt(index, &type, nullptr, &key); r < 0) return r;
    anchor = nullptr;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    if (ZelResult r = list->Get(kZelTypeDictionary, &anchor, sizeof(anchor), key); r < 0) return r;
    return anchor ? kResultOk : kResultInvalidArgument;
}

ZelResult readLabel(IZelDictionary* anchor, HandleMemory& memory, Label& label) {
    // Cleared first, so the early return for an anchor with no label leaves an empty text of
    // length 0.
    std::memset(label.text, 0, sizeof(label.text));
    label.length = 0;
    uint32_t stored = 0;
    ZelResult r = anchor->GetValueSize(0, &stored, "Anchor_Label");
    if (r == kResultKeyNotFound) return kResultOk;
    if (r < 0) return r;
    if (stored <= kLabelCapacity) {
        if (ZelResult rr = anchor->Get(kZelTypeString, label.text, kLabelCapacity, "Anchor_Label"); rr < 0) return rr;
    } else {
        IZelHandleMemory* handles = nullptr;
        if (ZelResult rr = memory.get(handles); rr < 0) return rr;
        LockedHandle whole;
        if (ZelResult rr = whole.allocate(handles, stored, false); rr < 0) return rr;
        if (ZelResult rr = anchor->Get(kZelTypeString, whole.data(), stored, "Anchor_Label"); rr < 0) return rr;
        // This branch runs only when more than 256 bytes are stored, so 255 can be copied; the
        // last byte is left for the terminator set below.
        std::memcpy(label.text, whole.data(), kLabelCapacity - 1);
    }
    label.text[kLabelCapacity - 1] = '\0';
    label.length = static_cast<uint32_t>(std::strlen(label.text));
    // Zero after the text, whatever the host left there: pad bytes come from here.
    std::memset(label.text + label.length, 0, kLabelCapacity - label.length);
    return kResultOk;
}

namespace {

uint32_t sampleBytes(Conversion c) {
    switch (c) {
        case Conversion::Reverse16:
            return 2;
        case Conversion::Reverse24:
            return 3;
        case Conversion::Reverse32:
            return 4;
        default:
            return 1;
    }
}

/// Converts and writes whole samples; `data` may be changed in place only for 8-bit data, so
/// the larger conversions go through a fixed work area.
ZelResult convertAndWrite(IZelStream* output, uint8_t* data, uint32_t count, Conversion c) {
    // The count must be a multiple of the sample size, since the reversing loop reads whole
    // samples; copySamples passes only such counts.
    if (c == Conversion::None) return writeAll(output, data, count);
    if (c == Conversion::FlipSign8) {
        bytes::flipSigns(data, data, count);
        return writeAll(output, data, count);
    }
    const uint32_t unit = sampleBytes(c);
    uint8_t work[2048];
    // Rounded down to whole samples so none straddles two pieces: 2048 bytes for two- and
    // four-byte samples, 2046 for three-byte ones.
    const uint32_t piece = static_cast<uint32_t>(sizeof(work)) / unit * unit;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < piece ? count - done : piece;
        const uint8_t* from = data + done;
        // 16-bit samples are nearly all the data there is: their swap gets a loop of its own.
        if (unit == 2) {
            bytes::swapPairs(from, work, n);
        } else {
            for (uint32_t s = 0; s < n; s += unit)
                for (uint32_t k = 0; k < unit; ++k) work[s + k] = from[s + unit - 1 - k];
        }
        if (ZelResult r = writeAll(output, work, n); r < 0) return r;
        done += n;
    }
    return kResultOk;
}

}  // namespace

Conversion bigEndianConversion(int32_t bits, bool signedEight) {
    // Samples of 1 to 7 bits sit in 8-bit containers and are signed as 8-bit ones are.
    if (container::inByteContainer(static_cast<uint32_t>(bits)))
        return signedEight ? Conversion::FlipSign8 : Conversion::None;
    // The ranges follow the container, so 12 bits reverse two bytes and 20 bits reverse three.
    // Zero, negative and larger sizes match no range and pass unchanged.
    if (bits > 8 && bits <= 16) return Conversion::Reverse16;
    if (bits > 16 && bits <= 24) return Conversion::Reverse24;
    if (bits > 24 && bits <= 32) return Conversion::Reverse32;
    return Conversion::None;
}

ZelResult copySamples(IZelStream* chain, IZelStream* output, const CopyPlan& plan, HandleMemory& memory) {
    if (plan.size == 0) return kResultOk;
    IZelHandleMemory* handles = nullptr;
    if (ZelResult r = memory.get(handles); r < 0) return r;
    const uint32_t unit = sampleBytes(plan.conversion);
    LockedHandle buffer;
    // A buffer must hold one whole sample, or a carried part could never be completed.
    if (ZelResult r = buffer.allocate(handles, plan.size < kMaxCopyBuffer ? plan.size : kMaxCopyBuffer, true, unit);
        r < 0)
        return r;

    uint32_t remaining = plan.size;  // bytes the file is still owed
    // Held bytes are not yet written, so they still count in remaining. For two-byte samples and a
    // size of 10, a read of 5 writes 4 and leaves remaining 6, held 1; the next read asks for 5,
    // completes 6 bytes and finishes.
    uint32_t held = 0;               // part of a sample carried at the buffer's start
    while (remaining > held) {
        // Held stays below one sample and the buffer holds at least one, so there is room for a
        // byte or more. The second limit keeps the chain from being read beyond the planned size.
        uint32_t room = buffer.size() - held;
        if (room > remaining - held) room = remaining - held;
        uint32_t actual = 0;
        const ZelResult r = readPatiently(chain, buffer.data() + held, room, actual);
        if (r < 0 && r != kResultEndOfStream) return r;
        if (actual > room) actual = room;
        // Bytes that arrive together with the end are still converted and written for uncompressed
        // sound; the loop stops only after that.
        const bool ended = r == kResultEndOfStream || actual == 0;
        if (ended && plan.compressed) return kResultEndOfStream;
        const uint32_t total = held + actual;
        const uint32_t whole = total - total % unit;
        if (ZelResult w = convertAndWrite(output, buffer.data(), whole, plan.conversion); w < 0) return w;
        remaining -= whole;
        held = total - whole;
        // The ranges can overlap when the carried part is longer than the whole samples before it,
        // as with 3 bytes of a four-byte sample and nothing whole, so memmove is needed.
        if (held > 0) std::memmove(buffer.data(), buffer.data() + whole, held);
        if (ended) break;
    }
    // Whatever is still owed, a sample part that never completed included, is silence.
    if (remaining > 0 && plan.compressed) return kResultEndOfStream;
    // Filling the buffer also wipes a carried part, whose bytes are replaced by silence. The fill
    // is written without conversion, so the silence byte must already be in the file's own
    // convention.
    std::memset(buffer.data(), plan.silence, buffer.size());
    while (remaining > 0) {
        const uint32_t piece = remaining < buffer.size() ? remaining : buffer.size();
        if (ZelResult w = writeAll(output, buffer.data(), piece); w < 0) return w;
        remaining -= piece;
    }
    return kResultOk;
}

}  // namespace zel::exportio
