// Interfaces of the file agents and the receptor protocol between agents and host.
#pragma once

#include "zel/services.h"

struct IZelReceptorAnchor;
struct IZelReceptorSoundBuffer;

/// A receiver that takes a sound as a byte stream (the stream kind). Implemented by the host
/// on import and by the agents on export.
struct IZelReceptorSoundStream : IZelUnknown {
    virtual ZelResult ZEL_CALL Attach(IZelUnknown* object) = 0;
    virtual ZelResult ZEL_CALL Detach(IZelUnknown* object) = 0;
    /// Slot 5. The receiver writes its choices into entry 0 of the lists.
    virtual ZelResult ZEL_CALL Negotiate(int32_t rateCount, int32_t* rates, int32_t rateMode, int32_t bitsCount,
                                         int32_t* bits, int32_t typeCount, ZelId* sampleTypes, int32_t compressionCount,
                                         ZelId* compressionTypes) = 0;
    /// Slot 6.
    virtual ZelResult ZEL_CALL SetFormat(const SoundFormat* record) = 0;
    /// Slot 7. The receiver takes its own reference.
    virtual ZelResult ZEL_CALL SetStream(IZelStream* stream) = 0;
    /// Slot 8.
    virtual ZelResult ZEL_CALL SetAnchorList(IZelDictionary* list) = 0;
    /// Slot 9. New references (possibly null) for each output that is not null.
    virtual ZelResult ZEL_CALL GetReceived(IZelStream** streamOut, IZelDictionary** formatOut,
                                           IZelDictionary** anchorsOut) = 0;
};
ZEL_IID_OF(IZelReceptorSoundStream, zel::kIidReceptorSoundStream);

/// A receiver that lends buffers for the sender to fill (the buffer kind). Host only.
struct IZelReceptorSoundBuffer : IZelUnknown {
    virtual ZelResult ZEL_CALL Attach(IZelUnknown* object) = 0;
    virtual ZelResult ZEL_CALL Detach(IZelUnknown* object) = 0;
    virtual ZelResult ZEL_CALL Negotiate(int32_t rateCount, int32_t* rates, int32_t rateMode, int32_t bitsCount,
                                         int32_t* bits, int32_t typeCount, ZelId* sampleTypes, int32_t compressionCount,
                                         ZelId* compressionTypes) = 0;
    virtual ZelResult ZEL_CALL SetFormat(const SoundFormat* record) = 0;
    /// Slot 7. A buffer of at most `maxBytes`; sizeOut its size. The buffer stays the
    /// receiver's: the sender fills it and hands it back through CommitBuffer.
    virtual ZelResult ZEL_CALL GetBuffer(uint32_t maxBytes, void** bufferOut, uint32_t* sizeOut) = 0;
    /// Slot 8. Hands back a buffer with `byteCount` bytes filled; the sender uses it no more.
    virtual ZelResult ZEL_CALL CommitBuffer(void* buffer, uint32_t byteCount) = 0;
};
ZEL_IID_OF(IZelReceptorSoundBuffer, zel::kIidReceptorSoundBuffer);

/// The most anchors an agent reads from one file: 2^18, past the tens of thousands of cue points
/// the most marked files in the wild hold, and what a few hundred megabytes of anchors carry. A
/// file that lists more (a WAVE cue chunk may list some 178 million) has its first ones read, in
/// file order, and the rest left out, so a file of bytes cannot ask for gigabytes of anchors.
ZEL_CONSTANT uint32_t kZelMostFileAnchors = uint32_t{1} << 18;

/// A receiver of anchors.
struct IZelReceptorAnchor : IZelUnknown {
    /// Slot 3. The sound receptor the anchors belong with.
    virtual ZelResult ZEL_CALL Attach(IZelUnknown* soundReceptor) = 0;
    virtual ZelResult ZEL_CALL Detach(IZelUnknown* object) = 0;
    /// Slot 5. Starts an anchor list.
    virtual ZelResult ZEL_CALL BeginAnchors(int32_t* a, int32_t* b) = 0;
    /// Slot 6. `anchor` is borrowed; the receiver keeps its own reference.
    virtual ZelResult ZEL_CALL AddAnchor(IZelDictionary* anchor) = 0;
    /// Slot 7.
    virtual ZelResult ZEL_CALL EndAnchors() = 0;
};
ZEL_IID_OF(IZelReceptorAnchor, zel::kIidReceptorAnchor);

/// A receiver of what a file says of its sound beyond the record and the anchors: instrument
/// data and further loops (zel/sound_data.h names the keys), text tags and broadcast data
/// (zel/sound_tags.h). On import a reader asks the host's
/// anchor receptor for it (QueryInterface) and, when the host offers it, hands it the keys it
/// found; a host that does not offer it never meets them. On export a host that holds such keys
/// puts them into the format dictionary its writer received (the writer's sound receptor's
/// GetReceived), where the writer reads them beside the SoundFormat keys.
struct IZelReceptorSoundData : IZelUnknown {
    /// Slot 3. `data` is borrowed for the call: the receiver keeps its own reference, or copies.
    /// A reader may call it more than once in one import, each time with at least one key; the
    /// receiver keeps the keys of every call (a later value of a key replaces an earlier one).
    virtual ZelResult ZEL_CALL SetSoundData(IZelDictionary* data) = 0;
};
ZEL_IID_OF(IZelReceptorSoundData, zel::kIidReceptorSoundData);

/// Import side of an agent, and the host's source reader on export (slots 3, 4, 14).
struct IZelReader : IZelUnknown {
    virtual ZelResult ZEL_CALL CountReceptorTypes(int32_t* countOut) = 0;
    virtual ZelResult ZEL_CALL GetReceptorType(int32_t index, ZelId* kindOut) = 0;
    /// Slot 5. The object to read from (a host source); the reader keeps its own reference in
    /// place of the one it held (null lets it go).
    virtual ZelResult ZEL_CALL SetSource(IZelUnknown* source) = 0;
    virtual ZelResult ZEL_CALL SetSettings(IZelDictionary* dict) = 0;
    /// Slot 7. dictOut: a new reference (a new empty dictionary for the agents' readers).
    virtual ZelResult ZEL_CALL GetSettings(IZelDictionary** dictOut) = 0;
    /// Slot 8. dictOut: a new reference to a new empty dictionary; null on failure.
    virtual ZelResult ZEL_CALL NewSettings(IZelDictionary** dictOut) = 0;
    virtual ZelResult ZEL_CALL QueryOption(const char* key, int32_t* valueOut) = 0;
    virtual ZelResult ZEL_CALL CheckOption(int32_t a, int32_t b) = 0;
    virtual ZelResult ZEL_CALL GetItemCount(int32_t* countOut) = 0;
    /// Slot 12. nameOut: the caller's buffer; dictOut: a new reference, or null.
    virtual ZelResult ZEL_CALL GetItemSelector(int32_t id, char* nameOut, IZelDictionary** dictOut) = 0;
    virtual ZelResult ZEL_CALL SelectItem(IZelDictionary* selector) = 0;
    /// Slot 14. Delivers the source into `receptor` of kind `kind`.
    virtual ZelResult ZEL_CALL ReadInto(IZelUnknown* receptor, const ZelId* kind) = 0;
};
ZEL_IID_OF(IZelReader, zel::kIidReader);

/// IZelReader of WAVE and AIFF.
struct IZelFileReader : IZelReader {
    /// Slot 15. A new byte stream over `source` (a new reference), from the host's stream services.
    virtual ZelResult ZEL_CALL OpenSourceStream(IZelUnknown* source, IZelStream** streamOut) = 0;
};

/// IZelReader of sndAgent, whose OpenSourceStream is one slot further on.
struct IZelResourceReader : IZelReader {
    /// Slot 15. Takes one value and does nothing.
    virtual ZelResult ZEL_CALL Ignore(int32_t value) = 0;
    /// Slot 16. As IZelFileReader::OpenSourceStream.
    virtual ZelResult ZEL_CALL OpenSourceStream(IZelUnknown* source, IZelStream** streamOut) = 0;
};

struct IZelStreamReader : IZelUnknown {
    virtual ZelResult ZEL_CALL ConnectReceptor(IZelUnknown* receptor, const ZelId* kind) = 0;
    virtual ZelResult ZEL_CALL CountReceptors(int32_t* countOut) = 0;
    /// Slot 5. Gives no receptor out: kResultNotImplemented for a connected index.
    virtual ZelResult ZEL_CALL GetReceptor(int32_t index, IZelUnknown** receptorOut) = 0;
    /// Slot 6. Parses the stream and hands the sound to the connected receptors.
    virtual ZelResult ZEL_CALL Deliver(IZelStream* stream) = 0;
    virtual ZelResult ZEL_CALL Parse(IZelStream* stream, IZelReceptorAnchor* anchorReceptor, SoundFormat* record) = 0;
    /// Slot 8. markerDictOut: a new reference to a new marker dictionary.
    virtual ZelResult ZEL_CALL ReadMarkers(IZelStream* stream, IZelDictionary** markerDictOut) = 0;
    /// Slot 9. loopDictOut: a new reference to a new loop dictionary.
    virtual ZelResult ZEL_CALL ReadLoops(IZelStream* stream, IZelDictionary** loopDictOut) = 0;
    virtual ZelResult ZEL_CALL ApplyLoops(SoundFormat* record, IZelDictionary* markerDict,
                                          IZelDictionary* loopDict) = 0;
    virtual ZelResult ZEL_CALL SendAnchors(IZelReceptorAnchor* anchorReceptor, IZelDictionary* markerDict) = 0;
    virtual ZelResult ZEL_CALL PumpSamples(IZelStream* sampleStream, IZelReceptorSoundBuffer* receptor,
                                           uint32_t byteCount) = 0;
    virtual ZelResult ZEL_CALL AttachDecompressor() = 0;
};
ZEL_IID_OF(IZelStreamReader, zel::kIidStreamReader);

struct IZelWriter : IZelUnknown {
    virtual ZelResult ZEL_CALL CountReceptorTypes(int32_t* countOut) = 0;
    virtual ZelResult ZEL_CALL GetReceptorType(int32_t index, ZelId* kindOut) = 0;
    /// Slot 5. The host's reader of the sound to export; the writer keeps its own reference.
    virtual ZelResult ZEL_CALL SetSourceReader(IZelReader* reader) = 0;
    /// Slot 6. The writer keeps its own reference in place of the one it held.
    virtual ZelResult ZEL_CALL SetSettings(IZelDictionary* dict) = 0;
    /// Slot 7. dictOut: the held settings with a reference added (null when none is held).
    virtual ZelResult ZEL_CALL GetSettings(IZelDictionary** dictOut) = 0;
    /// Slot 8. dictOut: a new reference to a new empty dictionary; null on failure.
    virtual ZelResult ZEL_CALL NewSettings(IZelDictionary** dictOut) = 0;
    virtual ZelResult ZEL_CALL QueryOption(const char* key, int32_t* valueOut) = 0;
    virtual ZelResult ZEL_CALL GetSizeHint(int32_t* valueOut) = 0;
    /// Slot 11. Writes the file `fileSpec` (a UTF-8 path).
    virtual ZelResult ZEL_CALL WriteToFile(const char* fileSpec) = 0;
    virtual ZelResult ZEL_CALL WriteToStream(IZelStream* output) = 0;
    virtual ZelResult ZEL_CALL WriteFile(IZelStream* soundStream, IZelDictionary* formatDict,
                                         IZelDictionary* anchorList, IZelStream* output) = 0;
};
ZEL_IID_OF(IZelWriter, zel::kIidWriter);
