// Result codes and their names.
#pragma once

#include "zel/abi.h"

// Defines the result codes that the calls return, as signed numbers whose sign alone separates
// failure from success, and one table that turns a code into text. Each code is written as the
// unsigned hexadecimal word and cast here, so a set top bit becomes the sign: 0x80040001 turns
// into -2147221503. The two lookups scan the same table and give null for a code it lacks, while
// the failure test looks only at the sign and needs no table entry.
constexpr ZelResult zelCode(uint32_t v) { return static_cast<ZelResult>(v); }

ZEL_CONSTANT ZelResult kResultOk = 0;
// Also what zel::query reports for a null object, without making any call.
ZEL_CONSTANT ZelResult kResultInvalidArgument = zelCode(0x80040001u);
ZEL_CONSTANT ZelResult kResultOutOfMemory = zelCode(0x80040002u);
ZEL_CONSTANT ZelResult kResultModuleInUse = zelCode(0x80040003u);
ZEL_CONSTANT ZelResult kResultNoSuchInterface = zelCode(0x80040004u);
ZEL_CONSTANT ZelResult kResultNoSuchClass = zelCode(0x80040005u);
ZEL_CONSTANT ZelResult kResultNoStream = zelCode(0x8004000Au);
ZEL_CONSTANT ZelResult kResultStopEnumeration = zelCode(0x80040014u);
ZEL_CONSTANT ZelResult kResultKeyNotFound = zelCode(0x8004002Au);
ZEL_CONSTANT ZelResult kResultStreamNotOpen = zelCode(0x80040050u);
ZEL_CONSTANT ZelResult kResultStreamAlreadyOpen = zelCode(0x80040051u);
ZEL_CONSTANT ZelResult kResultNoPullBuffer = zelCode(0x80040053u);
ZEL_CONSTANT ZelResult kResultEndOfStream = zelCode(0x80040054u);
// Tells a filter that the reader has no room left, not that data is lost: what Write did not take
// stays pending for the next Process.
ZEL_CONSTANT ZelResult kResultPullBufferFull = zelCode(0x80040058u);
// Ends a filter's run, so it must not accompany output: the Process that writes the last bytes
// returns kResultOk and the next one returns this.
ZEL_CONSTANT ZelResult kResultSourceExhausted = zelCode(0x8004044Cu);
ZEL_CONSTANT ZelResult kResultFormatNotSupported = zelCode(0x8004044Du);
ZEL_CONSTANT ZelResult kResultBadSoundFile = zelCode(0x800412C2u);
// Differs from kStatusNotHandled (0x000412C3) only in the top bit, so masking that bit off would
// turn this failure into a success status.
ZEL_CONSTANT ZelResult kResultNoUsableReceptor = zelCode(0x800412C3u);
ZEL_CONSTANT ZelResult kResultReceptorNotUnderstood = zelCode(0x800412C4u);
ZEL_CONSTANT ZelResult kResultReceptorAlreadyConnected = zelCode(0x800412C5u);
ZEL_CONSTANT ZelResult kResultNoSuchReceptor = zelCode(0x800412C6u);
/// A well-formed file whose sound has more bytes than the SoundFormat record's 31-bit sizes hold.
ZEL_CONSTANT ZelResult kResultSoundTooLarge = zelCode(0x800412C7u);
ZEL_CONSTANT ZelResult kResultNoAnchorList = zelCode(0x800412CCu);
ZEL_CONSTANT ZelResult kResultPullStop = zelCode(0x800412E0u);
// Lies outside the 0x8004xxxx range of the other failures; it has the value of the Windows code
// E_NOTIMPL.
ZEL_CONSTANT ZelResult kResultNotImplemented = zelCode(0x80004001u);
/// The one positive status: success, but the operation did nothing.
ZEL_CONSTANT ZelResult kStatusNotHandled = zelCode(0x000412C3u);

/// Codes of the reference host's own. They never come from the module; they live in the same
/// table so that messages can name every code a user may meet.
ZEL_CONSTANT ZelResult kResultTypeMismatch = zelCode(0x80040060u);
ZEL_CONSTANT ZelResult kResultBufferTooSmall = zelCode(0x80040061u);
ZEL_CONSTANT ZelResult kResultIoError = zelCode(0x80040062u);
ZEL_CONSTANT ZelResult kResultFaultInjected = zelCode(0x80040063u);

// The table fills this by position, and the two strings share a type, so swapping them would still
// compile.
struct ZelResultInfo {
    ZelResult code;
    const char* name;
    const char* meaning;
};

// Holds a row for each code above; a new code needs its own row, or both lookups return null for
// it.
ZEL_CONSTANT ZelResultInfo kZelResultTable[] = {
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
ZEL_CONSTEXPR14 const char* zelResultName(ZelResult code) {
    // Linear scan in which the first match wins, so a code must not appear twice. The text is a
    // string literal, which the caller must not free.
    for (const ZelResultInfo& e : kZelResultTable)
        if (e.code == code) return e.name;
    // Callers must test for null before printing, since a module or host may return codes of its
    // own.
    return nullptr;
}

/// A short description of the code ("not a well-formed sound file"), or null.
ZEL_CONSTEXPR14 const char* zelResultMeaning(ZelResult code) {
    for (const ZelResultInfo& e : kZelResultTable)
        if (e.code == code) return e.meaning;
    return nullptr;
}

// Positive statuses count as success: kStatusNotHandled is 266947, so this gives false, and a
// caller that needs to know whether anything was done must compare with that code itself.
constexpr bool zelFailed(ZelResult r) { return r < 0; }
