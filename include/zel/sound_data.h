// The keys of a sound's further data: what a file says of its sound beyond the SoundFormat
// record and the anchors. They travel through IZelReceptorSoundData on import and beside the
// SoundFormat keys of the writer's format dictionary on export (zel/agents.h). Every key is
// optional, and a key is there only when the file says something other than what a writer
// without it writes, so that a sound without any converts as it always has.
#pragma once

#include "zel/abi.h"

// The interface headers stay C++11, which has no nested namespace definitions.
namespace zel {  // NOLINT(modernize-concat-nested-namespaces)
namespace sounddata {

// Instrument data, each a 32-bit integer (dictionary type 3).
/// The MIDI note the sound plays at its own rate (a sampler's unity note, AIFF's base note, the
/// 'snd ' header's base frequency); 60, middle C, when the key is absent.
ZEL_CONSTANT const char* kNote = "Instrument_Note";
/// WAVE's pitch fraction: how far above the note the sound plays, in 2^-32 of a semitone (the
/// key holds the unsigned value's 32 bits).
ZEL_CONSTANT const char* kFraction = "Instrument_Fraction";
/// Fine tuning in cents, -50 to 50.
ZEL_CONSTANT const char* kDetune = "Instrument_Detune";
/// Gain in decibels.
ZEL_CONSTANT const char* kGain = "Instrument_Gain";
/// The notes and velocities the sound is played for, 0 to 127 each; 0, 127, 0, 127 when absent.
ZEL_CONSTANT const char* kLowNote = "Instrument_LowNote";
ZEL_CONSTANT const char* kHighNote = "Instrument_HighNote";
ZEL_CONSTANT const char* kLowVelocity = "Instrument_LowVelocity";
ZEL_CONSTANT const char* kHighVelocity = "Instrument_HighVelocity";
/// WAVE's SMPTE format (0, 24, 25, 29 or 30 frames a second) and offset (hours, minutes, seconds
/// and frames, a byte each from the top): a time code, which a rate change does not move.
ZEL_CONSTANT const char* kSmpteFormat = "Instrument_SmpteFormat";
ZEL_CONSTANT const char* kSmpteOffset = "Instrument_SmpteOffset";
/// WAVE's sampler manufacturer and product codes.
ZEL_CONSTANT const char* kManufacturer = "Instrument_Manufacturer";
ZEL_CONSTANT const char* kProduct = "Instrument_Product";
/// How the sound's own loop (the record's) plays: one of the loop modes below; forward when
/// absent. And how many times: 0, endlessly, when absent.
ZEL_CONSTANT const char* kLoopMode = "Instrument_LoopMode";
ZEL_CONSTANT const char* kLoopPlayCount = "Instrument_LoopPlayCount";
/// The loops after the sound's own, in order (dictionary type 1): entries keyed "1", "2", ...,
/// each a dictionary of "Anchor_FrameStart", "Anchor_FrameCount" (its length in frames, as the
/// record's loop has it), kMode and kPlayCount. AIFF's release loop is the first of them.
ZEL_CONSTANT const char* kLoops = "Instrument_Loops";
ZEL_CONSTANT const char* kMode = "Loop_Mode";
ZEL_CONSTANT const char* kPlayCount = "Loop_PlayCount";

/// Loop modes.
ZEL_CONSTANT int kForward = 1;
ZEL_CONSTANT int kAlternating = 2;  ///< forward, then backward
ZEL_CONSTANT int kBackward = 3;

/// The most loops kept after the sound's own; a file that lists more has the rest left out.
ZEL_CONSTANT unsigned kMostLoops = 254;

}  // namespace sounddata
}  // namespace zel
