// The sample-stream classes: one window of a host stream, from position 0, with the sample
// bytes converted to the host's conventions on the way (8-bit unsigned, 16-bit little-endian).
#include "services/sample_streams.h"

#include <cstring>

#include "zelcore/bytes.h"
#include "zelcore/class_table.h"

namespace zel {
namespace {

enum class Conversion { None, FlipSign, Swap16 };

/// The operations the three classes share. `Vars` is the class's instance variables; the
/// conversion of Read, ReadAhead and Write is the class's own.
template <class Self, class Iface, class Vars, Conversion kConversion>
class SampleStream : public ZelObject<Self, Iface> {
public:
    // The underlying stream belongs to the class instance, not to this object: other objects of
    // the instance (a host's QueryInterface gives a new one) go on using it. The instance's
    // destroy hook lets go of it when the last object has gone.

    ZelResult ZEL_CALL Open(int32_t mode, int32_t flags) override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (open_) return kResultStreamAlreadyOpen;
        ZelResult r = s->Open(mode, flags);
        if (r == kResultOk) {
            open_ = true;
            openedUnderlying_ = true;
        } else if (r == kResultStreamAlreadyOpen) {
            open_ = true;  // someone else's stream: it stays open after our Close
            return kResultOk;
        }
        return r;
    }

    ZelResult ZEL_CALL Close() override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        if (openedUnderlying_) {
            if (ZelResult r = s->Close(); r < 0) return r;
        }
        open_ = false;
        openedUnderlying_ = false;
        return kResultOk;
    }

    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        return windowedRead(buffer, count, actualOut, false);
    }

    ZelResult ZEL_CALL ReadAhead(void* buffer, uint32_t count, uint32_t* actualOut) override {
        return windowedRead(buffer, count, actualOut, true);
    }

    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* actualOut) override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        if constexpr (kConversion == Conversion::None) {
            return s->Write(buffer, count, actualOut);
        } else if constexpr (kConversion == Conversion::FlipSign) {
            return writeFlipped(s, static_cast<const uint8_t*>(buffer), count, actualOut);
        } else {
            ZelRef<IZelStream> hold = ZelRef<IZelStream>::retain(s);
            return writeSwapped(s, static_cast<const uint8_t*>(buffer), count, actualOut);
        }
    }

    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        uint32_t p = 0;
        if (ZelResult r = s->GetPosition(&p); r < 0) return r;
        if (positionOut) *positionOut = p - common().windowStart;
        return kResultOk;
    }

    ZelResult ZEL_CALL SetPosition(uint32_t position) override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        return s->SetPosition(common().windowStart + position);
    }

    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override {
        if (!common().underlying) return kResultNoStream;
        if (endOut) *endOut = common().windowSize;
        return kResultOk;
    }

    ZelResult ZEL_CALL Flush() override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        return s->Flush();
    }

    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        return s->GetModes(modeOut, flagsOut);
    }

protected:
    Vars& classVars() { return *this->template vars<Vars>(); }
    SampleStreamVars& common() {
        if constexpr (kConversion == Conversion::Swap16)
            return classVars().common;
        else
            return classVars();
    }

    /// SetWindow's common part: attach the stream and its window, closed.
    ZelResult attach(const SoundFormat* record, IZelStream* hostStream) {
        SampleStreamVars& v = common();
        if (hostStream) hostStream->AddRef();
        if (v.underlying) v.underlying->Release();
        v.underlying = hostStream;
        if (record) {
            v.windowStart = static_cast<uint32_t>(record->iOffset);
            v.windowSize = static_cast<uint32_t>(record->iSize);
        }
        open_ = false;
        return kResultOk;
    }

private:
    // A read never passes the end of the window. It does not move the underlying stream
    // first, so the window is exact while the underlying stream is inside it, which this
    // stream's SetPosition ensures.
    ZelResult windowedRead(void* buffer, uint32_t count, uint32_t* actualOut, bool ahead) {
        IZelStream* s = common().underlying;
        if (!s) return kResultNoStream;
        if (!open_) return kResultStreamNotOpen;
        uint32_t p = 0;
        if (ZelResult r = s->GetPosition(&p); r < 0) return r;
        uint32_t size = common().windowSize;
        // The multi-byte stream delivers whole samples only: part of a sample at the end of the
        // window is no sample, and the window ends before it.
        const uint32_t unit = sampleBytes();
        if constexpr (kConversion == Conversion::Swap16) size -= size % unit;
        const uint32_t r = p - common().windowStart;
        if (r >= size) return kResultEndOfStream;
        uint32_t n = count;
        if (n > size - r) n = size - r;

        ZelRef<IZelStream> hold;
        if constexpr (kConversion == Conversion::Swap16) {
            n -= n % unit;
            hold = ZelRef<IZelStream>::retain(s);
        }
        uint32_t got = 0;
        ZelResult result = ahead ? s->ReadAhead(buffer, n, &got) : s->Read(buffer, n, &got);
        if (got > n) got = n;  // a stream that claims more than it was asked for
        // Whatever the result, the bytes the read reports are the caller's to keep: the host's
        // streams end a short last read with kResultEndOfStream and its bytes, and the tail of
        // a window that runs past the data arrives that way. So they are converted too.
        auto* bytes = static_cast<uint8_t*>(buffer);
        if constexpr (kConversion == Conversion::FlipSign) {
            bytes::flipSigns(bytes, bytes, got);
        } else if constexpr (kConversion == Conversion::Swap16) {
            // Whole samples only, as asked: a last byte or two may be part of a sample. A Read
            // gives them back to the underlying stream, so that they come again with the rest
            // (a stream may deliver short reads mid-way); at the end of the data they never do.
            if (const uint32_t part = got % unit; part != 0) {
                got -= part;
                if (!ahead) {
                    if (ZelResult back = s->SetPosition(p + got); back < 0 && result >= 0) result = back;
                }
            }
            if (reverses()) reverseSamples(bytes, bytes, got, unit);
        }
        if (actualOut) *actualOut = got;
        return result;
    }

    static ZelResult writeFlipped(IZelStream* s, const uint8_t* data, uint32_t count, uint32_t* actualOut) {
        uint8_t piece[1024];
        uint32_t total = 0;
        for (uint32_t done = 0; done < count;) {
            uint32_t n = count - done < sizeof(piece) ? count - done : static_cast<uint32_t>(sizeof(piece));
            bytes::flipSigns(data + done, piece, n);
            uint32_t written = 0;
            if (ZelResult r = s->Write(piece, n, &written); r < 0) return r;
            total += written;
            done += n;
        }
        if (actualOut) *actualOut = total;
        return kResultOk;
    }

    ZelResult writeSwapped(IZelStream* s, const uint8_t* data, uint32_t count, uint32_t* actualOut) {
        const uint32_t unit = sampleBytes();
        const uint32_t whole = count - count % unit;  // part of a last sample is dropped
        if (!reverses()) return s->Write(data, whole, actualOut);
        if (actualOut) *actualOut = 0;
        uint8_t piece[2048];
        const uint32_t pieceBytes = static_cast<uint32_t>(sizeof(piece)) / unit * unit;
        for (uint32_t done = 0; done < whole;) {
            const uint32_t n = whole - done < pieceBytes ? whole - done : pieceBytes;
            reverseSamples(data + done, piece, n, unit);
            uint32_t written = 0;
            ZelResult r = s->Write(piece, n, &written);
            if (actualOut) *actualOut += written;
            if (r < 0) return r;
            done += n;
        }
        return kResultOk;
    }

    /// Bytes per sample of the stream: 1 for the 8-bit classes.
    uint32_t sampleBytes() {
        if constexpr (kConversion == Conversion::Swap16) {
            const uint32_t unit = static_cast<uint32_t>(classVars().layout) & 0xFFu;
            return unit >= 2 && unit <= 4 ? unit : 2;
        } else {
            return 1;
        }
    }
    bool reverses() {
        if constexpr (kConversion == Conversion::Swap16)
            return (classVars().layout & 0x100) != 0;
        else
            return false;
    }

    /// `count` bytes of whole samples from `from` to `to` (which may be the same place), each
    /// sample's bytes in reverse order.
    static void reverseSamples(const uint8_t* from, uint8_t* to, uint32_t count, uint32_t unit) {
        // 16-bit samples are nearly all the data there is: their swap gets a loop of its own.
        if (unit == 2) {
            bytes::swapPairs(from, to, count);
            return;
        }
        for (uint32_t i = 0; i < count; i += unit) {
            uint8_t t[4];
            for (uint32_t k = 0; k < unit; ++k) t[k] = from[i + k];
            for (uint32_t k = 0; k < unit; ++k) to[i + k] = t[unit - 1 - k];
        }
    }

    bool open_ = false;
    bool openedUnderlying_ = false;
};

class CSoundStream8Bit_IZelStream final
    : public SampleStream<CSoundStream8Bit_IZelStream, IZelSampleStream8, SampleStreamVars, Conversion::None> {
public:
    ZelResult ZEL_CALL SetWindow(const SoundFormat* record, IZelStream* hostStream) override {
        return attach(record, hostStream);
    }
};

class CSoundStream8BitUnsigned_IZelStream final
    : public SampleStream<CSoundStream8BitUnsigned_IZelStream, IZelSampleStream8, SampleStreamVars,
                          Conversion::FlipSign> {
public:
    ZelResult ZEL_CALL SetWindow(const SoundFormat* record, IZelStream* hostStream) override {
        return attach(record, hostStream);
    }
};

class CSoundStream16Bit_IZelStream final
    : public SampleStream<CSoundStream16Bit_IZelStream, IZelSampleStream16, SampleStream16Vars, Conversion::Swap16> {
public:
    ZelResult ZEL_CALL SetWindow(const SoundFormat* record, IZelStream* hostStream, int32_t swapFlag) override {
        // Samples wider than 16 bits are reversed whole, in the container their size needs;
        // swapping their 16-bit words would scramble them.
        const int32_t bits = record ? record->iBitsPerSample : 16;
        const int32_t unit = bits > 24 ? 4 : bits > 16 ? 3 : 2;
        classVars().layout = unit | (swapFlag == 1 ? 0x100 : 0);
        return attach(record, hostStream);
    }
};

// Runs once, after the instance's last interface object has gone. The 16-bit class's variables
// begin with the same common part.
void ZEL_CALL sampleStreamDestroy(void* instance) {
    SampleStreamVars* v = instanceVars<SampleStreamVars>(instance);
    if (IZelStream* s = v->underlying) {
        v->underlying = nullptr;
        s->Release();
    }
}

constexpr InterfaceEntry kSoundStream8BitInterfaces[] = {{&kIidStream, CSoundStream8Bit_IZelStream::create}};
constexpr InterfaceEntry kSoundStream8BitUnsignedInterfaces[] = {
    {&kIidStream, CSoundStream8BitUnsigned_IZelStream::create}};
constexpr InterfaceEntry kSoundStream16BitInterfaces[] = {{&kIidStream, CSoundStream16Bit_IZelStream::create}};

}  // namespace

// The instance variables start cleared, so that the destroy hook and SetWindow find no stream
// on an instance that never had one, whatever the host's allocator leaves in the block.
extern const ClassEntry kSoundStream8BitClass;
extern const ClassEntry kSoundStream8BitUnsignedClass;
extern const ClassEntry kSoundStream16BitClass;
constexpr ClassEntry kSoundStream8BitClass =
    classWithVars(kClsSoundStream8Bit, sizeof(SampleStreamVars), zeroVarsHook<SampleStreamVars>, sampleStreamDestroy,
                  kSoundStream8BitInterfaces);
constexpr ClassEntry kSoundStream8BitUnsignedClass =
    classWithVars(kClsSoundStream8BitUnsigned, sizeof(SampleStreamVars), zeroVarsHook<SampleStreamVars>,
                  sampleStreamDestroy, kSoundStream8BitUnsignedInterfaces);
constexpr ClassEntry kSoundStream16BitClass =
    classWithVars(kClsSoundStream16Bit, sizeof(SampleStream16Vars), zeroVarsHook<SampleStream16Vars>,
                  sampleStreamDestroy, kSoundStream16BitInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kSoundStream8BitClass.instanceSize == 36 && kSoundStream8BitUnsignedClass.instanceSize == 36);
static_assert(kSoundStream16BitClass.instanceSize == 40);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words,
// and a reference among the variables is 8 bytes.
static_assert(kSoundStream8BitClass.instanceSize == 64 && kSoundStream8BitUnsignedClass.instanceSize == 64);
static_assert(kSoundStream16BitClass.instanceSize == 72);
#endif

}  // namespace zel
