// Result codes and their names.
#pragma once

#include "zel/abi.h"

// Results are signed 32-bit numbers whose sign alone separates failure from success. Codes are
// written as unsigned hex and converted here, so 0x800412C2 becomes -2147216702. One table pairs
// each code with its name and a short meaning; the two lookup functions scan it and zelFailed
// tests the sign without it. A new code therefore needs both a constant and a table row, or the
// lookups give null for it.
inline constexpr ZelResult zelCode(uint32_t v) { return static_cast<ZelResult>(v); }

inline constexpr ZelResult kResultOk = 0;
// zel::query returns this same value as a literal for a null object, so the two have to change
// together.
inline constexpr ZelResult kResultInvalidArgument = zelCode(0x80040001u);
inline constexpr ZelResult kResultOutOfMemory = zelCode(0x80040002u);
inline constexpr ZelResult kResultModuleInUse = zelCode(0x80040003u);
inline constexpr ZelResult kResultNoSuchInterface = zelCode(0x80040004u);
inline constexpr ZelResult kResultNoSuchClass = zelCode(0x80040005u);
inline constexpr ZelResult kResultNoStream = zelCode(0x8004000Au);
// An enumeration callback can return this to end the walk, since a non-zero return stops it.
// Enumerate then hands the code on, so a deliberate stop reaches its caller as a negative result.
inline constexpr ZelResult kResultStopEnumeration = zelCode(0x80040014u);
inline constexpr ZelResult kResultKeyNotFound = zelCode(0x8004002Au);
inline constexpr ZelResult kResultStreamNotOpen = zelCode(0x80040050u);
inline constexpr ZelResult kResultStreamAlreadyOpen = zelCode(0x80040051u);
inline constexpr ZelResult kResultNoPullBuffer = zelCode(0x80040053u);
// The high bit is set here too, so zelFailed is true at the end of a stream; a read loop has to
// compare with this code to tell a normal end from another failure.
inline constexpr ZelResult kResultEndOfStream = zelCode(0x80040054u);
inline constexpr ZelResult kResultPullBufferFull = zelCode(0x80040058u);
inline constexpr ZelResult kResultSourceExhausted = zelCode(0x8004044Cu);
inline constexpr ZelResult kResultFormatNotSupported = zelCode(0x8004044Du);
inline constexpr ZelResult kResultBadSoundFile = zelCode(0x800412C2u);
inline constexpr ZelResult kResultNoUsableReceptor = zelCode(0x800412C3u);
inline constexpr ZelResult kResultReceptorNotUnderstood = zelCode(0x800412C4u);
inline constexpr ZelResult kResultReceptorAlreadyConnected = zelCode(0x800412C5u);
inline constexpr ZelResult kResultNoSuchReceptor = zelCode(0x800412C6u);
/// A well-formed file whose sound has more bytes than the SoundFormat record's 31-bit sizes hold.
inline constexpr ZelResult kResultSoundTooLarge = zelCode(0x800412C7u);
inline constexpr ZelResult kResultNoAnchorList = zelCode(0x800412CCu);
inline constexpr ZelResult kResultPullStop = zelCode(0x800412E0u);
// The value equals the standard COM code E_NOTIMPL, which is why its upper half is 0x8000 and not
// 0x8004 as in the other failures.
inline constexpr ZelResult kResultNotImplemented = zelCode(0x80004001u);
/// The one positive status: success, but the operation did nothing.
inline constexpr ZelResult kStatusNotHandled = zelCode(0x000412C3u);

/// Codes of the reference host's own. They never come from the module; they live in the same
/// table so that messages can name every code a user may meet.
inline constexpr ZelResult kResultTypeMismatch = zelCode(0x80040060u);
// For strings the stored size includes the terminator, so "abc" needs a capacity of 4.
inline constexpr ZelResult kResultBufferTooSmall = zelCode(0x80040061u);
inline constexpr ZelResult kResultIoError = zelCode(0x80040062u);
inline constexpr ZelResult kResultFaultInjected = zelCode(0x80040063u);

// Both texts point to string literals, so they stay valid for the whole run and nobody frees them.
struct ZelResultInfo {
    ZelResult code;
    const char* name;
    const char* meaning;
};

// The array length follows from the rows, and their order does not affect a lookup while each code
// appears once.
inline constexpr ZelResultInfo kZelResultTable[] = {
    {kResultOk, "kResultOk", "success"},
    {kResultInvalidArgument, "kResultInvalidArgument", "invalid argument"},
    {kResultOutOfMemory, "kResultOutOfMemory", "out of memory"},
    {kResultModuleInUse, "kResultModuleInUse", "the module is still in use"},
    {kResultNoSuchInterface, "kResultNoSuchInterface", "no such interface"},
    {kResultNoSuchClass, "kResultNoSuchClass", "no such class"},
    {kResultNoStream, "kResultNoStream", "no underlying stream attached"},
    {kResultStopEnumeration, "kResultStopEnumeration", "enumeration stopped"},
    {kResultKeyNotFound, "kResultKeyNotFound", "key not found"},
    {kResultStreamNotOpen, "kResultStreamNotOpen", "stream not open"},
    {kResultStreamAlreadyOpen, "kResultStreamAlreadyOpen", "stream already open"},
    {kResultNoPullBuffer, "kResultNoPullBuffer", "write outside a read"},
    {kResultEndOfStream, "kResultEndOfStream", "end of stream"},
    {kResultPullBufferFull, "kResultPullBufferFull", "read buffer full"},
    {kResultSourceExhausted, "kResultSourceExhausted", "source exhausted"},
    {kResultFormatNotSupported, "kResultFormatNotSupported", "sound format not supported"},
    {kResultBadSoundFile, "kResultBadSoundFile", "not a well-formed sound file"},
    {kResultNoUsableReceptor, "kResultNoUsableReceptor", "no usable receptor"},
    {kResultReceptorNotUnderstood, "kResultReceptorNotUnderstood", "receptor kind not understood"},
    {kResultReceptorAlreadyConnected, "kResultReceptorAlreadyConnected", "receptor already connected"},
    {kResultNoSuchReceptor, "kResultNoSuchReceptor", "no such receptor"},
    {kResultSoundTooLarge, "kResultSoundTooLarge", "sound larger than 2 GiB, more than a sound format record holds"},
    {kResultNoAnchorList, "kResultNoAnchorList", "no anchor list started"},
    {kResultPullStop, "kResultPullStop", "read ended by the filter"},
    {kResultNotImplemented, "kResultNotImplemented", "not implemented"},
    {kStatusNotHandled, "kStatusNotHandled", "not handled"},
    {kResultTypeMismatch, "kResultTypeMismatch", "dictionary value has another type"},
    {kResultBufferTooSmall, "kResultBufferTooSmall", "buffer too small for the value"},
    {kResultIoError, "kResultIoError", "input/output error"},
    {kResultFaultInjected, "kResultFaultInjected", "fault injected by the test host"},
};

/// The code's name ("kResultBadSoundFile"), or null for a code outside the table.
inline constexpr const char* zelResultName(ZelResult code) {
    // The first matching row wins, so a second row with the same code would never be reached.
    for (const ZelResultInfo& e : kZelResultTable)
        if (e.code == code) return e.name;
    // Callers have to handle null before printing, for example by showing the number instead.
    return nullptr;
}

/// A short description of the code ("not a well-formed sound file"), or null.
inline constexpr const char* zelResultMeaning(ZelResult code) {
    for (const ZelResultInfo& e : kZelResultTable)
        if (e.code == code) return e.meaning;
    return nullptr;
}

// The sign is tested, not inequality with 0, because kStatusNotHandled (0x000412C3, or 266947) is
// non-zero yet counts as success.
inline constexpr bool zelFailed(ZelResult r) { return r < 0; }
