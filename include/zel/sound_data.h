// The keys of a sound's further data: what a file says of its sound beyond the SoundFormat
// record and the anchors. They travel through IZelReceptorSoundData on import and beside the
// SoundFormat keys of the writer's format dictionary on export (zel/agents.h). Every key is
// optional, and a key is there only when the file says something other than what a writer
// without it writes, so that a sound without any converts as it always has.
#pragma once

namespace zel::sounddata {

// Instrument data, each a 32-bit integer (dictionary type 3).
/// The MIDI note the sound plays at its own rate (a sampler's unity note, AIFF's base note, the
/// 'snd ' header's base frequency); 60, middle C, when the key is absent.
inline constexpr const char* kNote = "Instrument_Note";
/// WAVE's pitch fraction: how far above the note the sound plays, in 2^-32 of a semitone (the
/// key holds the unsigned value's 32 bits).
inline constexpr const char* kFraction = "Instrument_Fraction";
/// Fine tuning in cents, -50 to 50.
inline constexpr const char* kDetune = "Instrument_Detune";
/// Gain in decibels.
inline constexpr const char* kGain = "Instrument_Gain";
/// The notes and velocities the sound is played for, 0 to 127 each; 0, 127, 0, 127 when absent.
inline constexpr const char* kLowNote = "Instrument_LowNote";
inline constexpr const char* kHighNote = "Instrument_HighNote";
inline constexpr const char* kLowVelocity = "Instrument_LowVelocity";
inline constexpr const char* kHighVelocity = "Instrument_HighVelocity";
/// WAVE's SMPTE format (0, 24, 25, 29 or 30 frames a second) and offset (hours, minutes, seconds
/// and frames, a byte each from the top): a time code, which a rate change does not move.
inline constexpr const char* kSmpteFormat = "Instrument_SmpteFormat";
inline constexpr const char* kSmpteOffset = "Instrument_SmpteOffset";
/// WAVE's sampler manufacturer and product codes.
inline constexpr const char* kManufacturer = "Instrument_Manufacturer";
inline constexpr const char* kProduct = "Instrument_Product";
/// How the sound's own loop (the record's) plays: one of the loop modes below; forward when
/// absent. And how many times: 0, endlessly, when absent.
inline constexpr const char* kLoopMode = "Instrument_LoopMode";
inline constexpr const char* kLoopPlayCount = "Instrument_LoopPlayCount";
/// The loops after the sound's own, in order (dictionary type 1): entries keyed "1", "2", ...,
/// each a dictionary of "Anchor_FrameStart", "Anchor_FrameCount" (its length in frames, as the
/// record's loop has it), kMode and kPlayCount. AIFF's release loop is the first of them.
inline constexpr const char* kLoops = "Instrument_Loops";
inline constexpr const char* kMode = "Loop_Mode";
inline constexpr const char* kPlayCount = "Loop_PlayCount";

/// Loop modes.
inline constexpr int kForward = 1;
inline constexpr int kAlternating = 2;  ///< forward, then backward
inline constexpr int kBackward = 3;

/// The most loops kept after the sound's own; a file that lists more has the rest left out.
inline constexpr unsigned kMostLoops = 254;

}  // namespace zel::sounddata
