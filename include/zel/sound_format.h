// The SoundFormat record: the one description of a sound passed between host, agents,
// services and codecs. The layout is part of the ABI.
#pragma once

#include "zel/abi.h"

struct SoundFormat {
    int32_t iOffset;              ///< bytes: first byte of the sound data in its stream
    int32_t iSize;                ///< bytes of sound data
    int32_t iPlaybackStart;       ///< bytes
    int32_t iPlaybackStartFrame;  ///< frames
    int32_t iLoopStart;           ///< bytes
    int32_t iLoopStartFrame;      ///< frames
    int32_t iLoopEnd;             ///< bytes
    int32_t iLoopEndFrame;        ///< frames; a record has a loop when iLoopStart or iLoopEnd != 0
    int32_t iPlaybackEnd;         ///< bytes
    int32_t iPlaybackEndFrame;    ///< frames
    int32_t iNumFrames;           ///< frames in the sound
    int32_t iFrameRate;           ///< Hz, integer part
    int32_t iByteRate;            ///< bytes per second of the stored data
    ZelId iCompressionType;       ///< null: linear samples; else the decoding class
    int32_t iBitsPerSample;       ///< as stored (4 for IMA data)
    int32_t iBytesPerSample;      ///< iBitsPerSample / 8, truncated
    int32_t iNumChannels;
    int32_t iBytesPerFrame;      ///< iNumChannels * iBitsPerSample / 8, truncated
    ZelId SampleType;            ///< class identifier of the agent whose sample conventions apply
    uint8_t uPlatformData[252];  ///< format-specific bytes (WAVE: extension length + bytes)
    int32_t iBytesPerBlock;      ///< independently decodable block size; 0 where unused
};

static_assert(sizeof(SoundFormat) == 356, "SoundFormat is 356 bytes");
static_assert(offsetof(SoundFormat, iOffset) == 0, "SoundFormat::iOffset is at byte 0");
static_assert(offsetof(SoundFormat, iSize) == 4, "SoundFormat::iSize is at byte 4");
static_assert(offsetof(SoundFormat, iPlaybackStart) == 8, "SoundFormat::iPlaybackStart is at byte 8");
static_assert(offsetof(SoundFormat, iPlaybackStartFrame) == 12, "SoundFormat::iPlaybackStartFrame is at byte 12");
static_assert(offsetof(SoundFormat, iLoopStart) == 16, "SoundFormat::iLoopStart is at byte 16");
static_assert(offsetof(SoundFormat, iLoopStartFrame) == 20, "SoundFormat::iLoopStartFrame is at byte 20");
static_assert(offsetof(SoundFormat, iLoopEnd) == 24, "SoundFormat::iLoopEnd is at byte 24");
static_assert(offsetof(SoundFormat, iLoopEndFrame) == 28, "SoundFormat::iLoopEndFrame is at byte 28");
static_assert(offsetof(SoundFormat, iPlaybackEnd) == 32, "SoundFormat::iPlaybackEnd is at byte 32");
static_assert(offsetof(SoundFormat, iPlaybackEndFrame) == 36, "SoundFormat::iPlaybackEndFrame is at byte 36");
static_assert(offsetof(SoundFormat, iNumFrames) == 40, "SoundFormat::iNumFrames is at byte 40");
static_assert(offsetof(SoundFormat, iFrameRate) == 44, "SoundFormat::iFrameRate is at byte 44");
static_assert(offsetof(SoundFormat, iByteRate) == 48, "SoundFormat::iByteRate is at byte 48");
static_assert(offsetof(SoundFormat, iCompressionType) == 52, "SoundFormat::iCompressionType is at byte 52");
static_assert(offsetof(SoundFormat, iBitsPerSample) == 68, "SoundFormat::iBitsPerSample is at byte 68");
static_assert(offsetof(SoundFormat, iBytesPerSample) == 72, "SoundFormat::iBytesPerSample is at byte 72");
static_assert(offsetof(SoundFormat, iNumChannels) == 76, "SoundFormat::iNumChannels is at byte 76");
static_assert(offsetof(SoundFormat, iBytesPerFrame) == 80, "SoundFormat::iBytesPerFrame is at byte 80");
static_assert(offsetof(SoundFormat, SampleType) == 84, "SoundFormat::SampleType is at byte 84");
static_assert(offsetof(SoundFormat, uPlatformData) == 100, "SoundFormat::uPlatformData is at byte 100");
static_assert(offsetof(SoundFormat, iBytesPerBlock) == 352, "SoundFormat::iBytesPerBlock is at byte 352");

namespace zel {

/// One entry of the record's dictionary form, in the order keys are written and read.
struct SoundFormatKey {
    const char* key;
    int32_t type;
    uint32_t size;
    uint32_t offset;
};

/// The 21 keys; iBytesPerBlock comes before the two identifiers although it is last in memory.
ZEL_CONSTANT SoundFormatKey kSoundFormatKeys[21] = {
    {"SoundFormat_iOffset", kZelTypeInt32, 4, offsetof(SoundFormat, iOffset)},
    {"SoundFormat_iSize", kZelTypeInt32, 4, offsetof(SoundFormat, iSize)},
    {"SoundFormat_iPlaybackStart", kZelTypeInt32, 4, offsetof(SoundFormat, iPlaybackStart)},
    {"SoundFormat_iPlaybackStartFrame", kZelTypeInt32, 4, offsetof(SoundFormat, iPlaybackStartFrame)},
    {"SoundFormat_iLoopStart", kZelTypeInt32, 4, offsetof(SoundFormat, iLoopStart)},
    {"SoundFormat_iLoopStartFrame", kZelTypeInt32, 4, offsetof(SoundFormat, iLoopStartFrame)},
    {"SoundFormat_iLoopEnd", kZelTypeInt32, 4, offsetof(SoundFormat, iLoopEnd)},
    {"SoundFormat_iLoopEndFrame", kZelTypeInt32, 4, offsetof(SoundFormat, iLoopEndFrame)},
    {"SoundFormat_iPlaybackEnd", kZelTypeInt32, 4, offsetof(SoundFormat, iPlaybackEnd)},
    {"SoundFormat_iPlaybackEndFrame", kZelTypeInt32, 4, offsetof(SoundFormat, iPlaybackEndFrame)},
    {"SoundFormat_iNumFrames", kZelTypeInt32, 4, offsetof(SoundFormat, iNumFrames)},
    {"SoundFormat_iFrameRate", kZelTypeInt32, 4, offsetof(SoundFormat, iFrameRate)},
    {"SoundFormat_iByteRate", kZelTypeInt32, 4, offsetof(SoundFormat, iByteRate)},
    {"SoundFormat_iBitsPerSample", kZelTypeInt32, 4, offsetof(SoundFormat, iBitsPerSample)},
    {"SoundFormat_iBytesPerSample", kZelTypeInt32, 4, offsetof(SoundFormat, iBytesPerSample)},
    {"SoundFormat_iNumChannels", kZelTypeInt32, 4, offsetof(SoundFormat, iNumChannels)},
    {"SoundFormat_iBytesPerFrame", kZelTypeInt32, 4, offsetof(SoundFormat, iBytesPerFrame)},
    {"SoundFormat_iBytesPerBlock", kZelTypeInt32, 4, offsetof(SoundFormat, iBytesPerBlock)},
    {"SoundFormat_iCompressionType", kZelTypeId, 16, offsetof(SoundFormat, iCompressionType)},
    {"SoundFormat_SampleType", kZelTypeId, 16, offsetof(SoundFormat, SampleType)},
    {"SoundFormat_uPlatformData", kZelTypeBlock, 252, offsetof(SoundFormat, uPlatformData)},
};

}  // namespace zel
