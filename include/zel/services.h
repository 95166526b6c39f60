// Interfaces of the sound services, the sound filters and the codecs.
#pragma once

#include "zel/host.h"
#include "zel/sound_format.h"

/// Registration of a class into the host's registry. Offered by seven classes.
struct IZelRegister : IZelUnknown {
    /// Slot 3. `registration` is the host's token, passed back to the registry.
    virtual ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) = 0;
};
ZEL_IID_OF(IZelRegister, zel::kIidRegister);

/// Marks the load-control entry of the sound services; no operations of its own.
struct IZelVindoLoadControl : IZelUnknown {};
ZEL_IID_OF(IZelVindoLoadControl, zel::kIidVindoLoadControl);

/// Marks a file agent class; no operations of its own.
struct IZelAgent : IZelUnknown {};
ZEL_IID_OF(IZelAgent, zel::kIidAgent);

/// The sound filter protocol, driven by a pull stream: each Read of the pull stream calls
/// Process until the reader's buffer is full, the filter reports the end, or the filter makes no
/// progress for a while. `input` is the stream the filter reads; `output` is the pull stream,
/// whose Write takes what the reader still has room for (acceptedOut: the input bytes it used)
/// and answers kResultPullBufferFull once the room is gone.
///
/// Every filter keeps this contract, which the pull stream relies on:
/// - Begin comes first: Seek and Process come only after a Begin that succeeded (the decoders
///   and compressors refuse them otherwise with kResultInvalidArgument, a failed Begin leaving
///   them not begun). A new Begin starts a new run.
/// - kResultOk from a Process that wrote nothing means that the input has nothing for now, not
///   that it has ended: the pull stream calls again.
/// - kResultSourceExhausted only from a Process with nothing left to write: the call that writes
///   the last bytes returns kResultOk, and the one after it the end.
/// - Output the pull stream did not take stays pending and is written first by the next
///   Process, every byte once, in order.
/// - A decompressor reads no further than the stored data, "SoundFormat_iSize" of the input
///   format; a compressor writes exactly "SoundFormat_iSize" of the output format (in whole
///   units of its data): input that ends early is completed with encoded silence, so a writer
///   gets the bytes its headers promised.
/// - A failure of either stream is returned as it is.
struct IZelSoundFilter : IZelUnknown {
    /// Slot 3. Checks the format in `formatDict` (not null) and rewrites it to the format the
    /// filter produces from it; kResultFormatNotSupported for a format it does not take, which
    /// leaves the dictionary unchanged. May come at any time, begun or not.
    virtual ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) = 0;
    /// Slot 4. Starts a run from `inputDict` (the format read) to `outputDict` (the format
    /// written), neither null; the filter reads what it needs from them and keeps neither. The
    /// streams are those of the run, and are not kept either.
    virtual ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream* input, IZelDictionary* outputDict,
                                     IZelStream* output) = 0;
    /// Slot 5. After Begin: makes the next output start at byte `position` of the output, moving
    /// `input` as needed; `skipOut` (may be null) receives the bytes of output the caller drops
    /// to get there. kResultNotImplemented when the filter cannot seek.
    virtual ZelResult ZEL_CALL Seek(uint32_t position, IZelStream* input, IZelStream* output, int32_t* skipOut) = 0;
    /// Slot 6. After Begin, with both streams not null: writes pending output, or reads what
    /// the input has for now, converts it and writes it (see the contract above).
    virtual ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) = 0;
    /// Slot 7. Ends the run and lets go of anything held for it; the streams may be null. A
    /// filter may be begun again afterwards.
    virtual ZelResult ZEL_CALL End(IZelStream* input, IZelStream* output) = 0;
    /// Slot 8. End(null, null).
    virtual ZelResult ZEL_CALL Stop() = 0;
};
ZEL_IID_OF(IZelSoundFilter, zel::kIidSoundFilter);

struct IZelSoundResample : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundResample, zel::kIidSoundResample);
struct IZelSoundMix : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundMix, zel::kIidSoundMix);
struct IZelSoundSplit : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundSplit, zel::kIidSoundSplit);
struct IZelSoundDepth : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundDepth, zel::kIidSoundDepth);
struct IZelSoundDecompress : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundDecompress, zel::kIidSoundDecompress);
/// Offered by compressor classes of other modules; this module only drives it.
struct IZelSoundCompressor : IZelSoundFilter {};
ZEL_IID_OF(IZelSoundCompressor, zel::kIidSoundCompressor);

/// A codec's description of its compressed and decoded formats.
struct IZelCompressionInfo : IZelUnknown {
    /// Slot 3. Rewrites a decoded format dictionary (not null) to its compressed form;
    /// kResultFormatNotSupported, with the dictionary unchanged, for a format the codec cannot
    /// encode, kResultNotImplemented from a codec that only decodes.
    virtual ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* formatDict) = 0;
    /// Slot 4. Rewrites a compressed format dictionary (not null) to its decoded form, as
    /// GetCompressedFormat does the other way.
    virtual ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) = 0;
    /// Slot 5. The compression's name and number inside files of `sampleType` (not null);
    /// kResultFormatNotSupported for a file type that has none. The name is written bounded by
    /// `nameCapacity`; outputs may be null.
    virtual ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                                 int32_t* idOut) = 0;
};
ZEL_IID_OF(IZelCompressionInfo, zel::kIidCompressionInfo);

/// The module's toolbox. Every ...Out reference is a new reference the caller releases.
/// Input and output records may be the same record.
struct IZelSoundServices : IZelUnknown {
    /// Slot 3. A new, empty dictionary.
    virtual ZelResult ZEL_CALL NewDictionary(IZelDictionary** dictOut) = 0;
    /// Slot 4. A new dictionary holding `record`.
    virtual ZelResult ZEL_CALL NewFormatDictionary(const SoundFormat* record, IZelDictionary** dictOut) = 0;
    /// Slot 5. Writes the record into *dictInOut, making the dictionary first when it is null.
    virtual ZelResult ZEL_CALL PutSoundFormat(const SoundFormat* record, IZelDictionary** dictInOut) = 0;
    /// Slot 6. Reads the 21 values of `dict` into `record`.
    virtual ZelResult ZEL_CALL GetSoundFormat(IZelDictionary* dict, SoundFormat* record) = 0;
    /// Slot 7. The format of `recordIn` after encoding with `compressionType`.
    virtual ZelResult ZEL_CALL GetCompressedFormat(const ZelId* compressionType, const SoundFormat* recordIn,
                                                   SoundFormat* recordOut) = 0;
    /// Slot 8. The format of the compressed `recordIn` after decoding.
    virtual ZelResult ZEL_CALL GetDecompressedFormat(const ZelId* compressionType, const SoundFormat* recordIn,
                                                     SoundFormat* recordOut) = 0;
    /// Slot 9. 0 when the codec's data belongs in files of `sampleType`.
    virtual ZelResult ZEL_CALL CheckCompressorFormat(const ZelId* compressionType, const ZelId* sampleType) = 0;
    /// Slot 10. Display name and number of the codec; outputs may be null and are only written
    /// when known, so callers preset them.
    virtual ZelResult ZEL_CALL GetCompressorInfo(const ZelId* compressionType, const ZelId* sampleType,
                                                 uint32_t nameCapacity, char* nameOut, int32_t* idOut) = 0;
    /// Slot 11. The first registered decompressor accepting the format; may adjust `record`.
    virtual ZelResult ZEL_CALL FindDecompressor(const char* outputFormatText, int32_t outputFormatId,
                                                SoundFormat* record, ZelId* classOut) = 0;
    /// Slot 12. A pull stream decoding `source` (and changing its rate when frameRate asks).
    virtual ZelResult ZEL_CALL OpenDecodedStream(const ZelId* compressionType, const SoundFormat* recordIn,
                                                 IZelStream* source, int32_t frameRate, SoundFormat* recordOut,
                                                 IZelStream** streamOut) = 0;
    /// Slot 13. A pull stream delivering `source` at `frameRate`.
    virtual ZelResult ZEL_CALL OpenResampledStream(const SoundFormat* recordIn, IZelStream* source, int32_t frameRate,
                                                   SoundFormat* recordOut, IZelStream** streamOut) = 0;
    /// Slot 14. A pull stream encoding `source` with `compressionType`.
    virtual ZelResult ZEL_CALL OpenEncodedStream(const ZelId* compressionType, const SoundFormat* recordIn,
                                                 IZelStream* source, SoundFormat* recordOut,
                                                 IZelStream** streamOut) = 0;
    /// Slot 15. A pull stream running `source` through `filter` (which stays the caller's).
    virtual ZelResult ZEL_CALL OpenFilteredStream(const SoundFormat* recordIn, IZelStream* source,
                                                  IZelSoundFilter* filter, SoundFormat* recordOut,
                                                  IZelStream** streamOut) = 0;
    /// Slot 16. The chain bringing `source` into a form files of `sampleType` hold, honouring
    /// the export preferences in `options`.
    virtual ZelResult ZEL_CALL BuildExportChain(const SoundFormat* record, IZelStream* source, const ZelId* sampleType,
                                                IZelDictionary* options, SoundFormat* recordOut,
                                                IZelStream** streamOut) = 0;
    /// Slot 17. A sample stream over the record's data window of `hostStream`.
    virtual ZelResult ZEL_CALL OpenSampleStream(const SoundFormat* record, IZelStream* hostStream, int32_t swap16,
                                                int32_t signed8, IZelStream** streamOut) = 0;
    /// Slot 18. A new dictionary holding the stream's position as "Anchor_TimeStart".
    virtual ZelResult ZEL_CALL NewTimeAnchor(const SoundFormat* record, IZelStream* stream,
                                             IZelDictionary** anchorOut) = 0;
    /// Slot 19. Moves the stream to the anchor's position.
    virtual ZelResult ZEL_CALL SeekToAnchor(const SoundFormat* record, IZelStream* stream, IZelDictionary* anchor) = 0;
};
ZEL_IID_OF(IZelSoundServices, zel::kIidSoundServices);

/// The pull stream: IZelStream of CSoundServices, with its own operations after the stream's.
struct IZelPullStream : IZelStream {
    /// Slot 13. Replaces the four references (each may be null) and the conversion settings.
    virtual ZelResult ZEL_CALL Configure(IZelDictionary* inputDict, IZelStream* source, IZelSoundFilter* filter,
                                         double rateRatio, int32_t bitsPerSample, int32_t numChannels,
                                         IZelDictionary* outputDict) = 0;
    /// Slot 14. Rate conversion of one Write.
    virtual ZelResult ZEL_CALL ConvertBlock(const void* data, void* destination, uint32_t count, uint32_t room,
                                            uint32_t* consumedOut, uint32_t* producedOut, int32_t channels) = 0;
    /// Slot 15. Counts in samples.
    virtual ZelResult ZEL_CALL Interpolate16(const int16_t* source, int16_t* destination, uint32_t* countInOut,
                                             uint32_t* roomInOut, int32_t channels) = 0;
    /// Slot 16.
    virtual ZelResult ZEL_CALL Interpolate8(const uint8_t* source, uint8_t* destination, uint32_t* countInOut,
                                            uint32_t* roomInOut, int32_t channels) = 0;
};

/// IZelStream of CSoundStream8Bit and CSoundStream8BitUnsigned.
struct IZelSampleStream8 : IZelStream {
    /// Slot 13. Attaches `hostStream` (new reference) with the window iOffset/iSize of `record`.
    virtual ZelResult ZEL_CALL SetWindow(const SoundFormat* record, IZelStream* hostStream) = 0;
};

/// IZelStream of CSoundStream16Bit.
struct IZelSampleStream16 : IZelStream {
    /// Slot 13. As IZelSampleStream8::SetWindow; words are swapped when `swapFlag` is exactly 1.
    virtual ZelResult ZEL_CALL SetWindow(const SoundFormat* record, IZelStream* hostStream, int32_t swapFlag) = 0;
};
