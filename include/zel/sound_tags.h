// The keys of a sound's text tags and broadcast data, among its further data (zel/sound_data.h
// says how that travels). Every key is optional and present only when the file holds it, so a
// host that does not know them never meets them and a sound without them converts as it always
// has. Texts are the file's bytes up to their first zero byte, in no particular encoding.
#pragma once

namespace zel::soundtags {

/// Text tags (dictionary type 9), one name for each across the containers.
inline constexpr const char* kTitle = "Tag_Title";
inline constexpr const char* kArtist = "Tag_Artist";
inline constexpr const char* kComment = "Tag_Comment";
inline constexpr const char* kCopyright = "Tag_Copyright";
inline constexpr const char* kDate = "Tag_Date";
inline constexpr const char* kSoftware = "Tag_Software";
inline constexpr const char* kAlbum = "Tag_Album";
inline constexpr const char* kGenre = "Tag_Genre";
inline constexpr const char* kTrack = "Tag_Track";
inline constexpr const char* kEngineer = "Tag_Engineer";
inline constexpr const char* kSubject = "Tag_Subject";
inline constexpr const char* kKeywords = "Tag_Keywords";

/// An ID3 tag as a WAVE or AIFF file holds it (dictionary type 8): the chunk's body, carried as
/// it is, since its bytes are the same in both.
inline constexpr const char* kId3 = "Tag_Id3";

/// Broadcast data ("bext"). Texts (type 9): the description, the originator and its reference,
/// the origination date (yyyy-mm-dd) and time (hh:mm:ss), and the coding history.
inline constexpr const char* kDescription = "Broadcast_Description";
inline constexpr const char* kOriginator = "Broadcast_Originator";
inline constexpr const char* kOriginatorReference = "Broadcast_OriginatorReference";
inline constexpr const char* kOriginationDate = "Broadcast_OriginationDate";
inline constexpr const char* kOriginationTime = "Broadcast_OriginationTime";
inline constexpr const char* kCodingHistory = "Broadcast_CodingHistory";
/// The first frame's place in frames since midnight (type 10, a whole number below 2^53); moved
/// with the sound's rate, as anchors are.
inline constexpr const char* kTimeReference = "Broadcast_TimeReference";
/// The chunk's version (type 3).
inline constexpr const char* kVersion = "Broadcast_Version";
/// The 64-byte unique material identifier (type 8), when the chunk sets one.
inline constexpr const char* kUmid = "Broadcast_Umid";
/// The loudness fields of version 2, each a hundredth of its unit (type 3): integrated
/// loudness and its range, the true peak, the largest momentary and short-term loudness.
inline constexpr const char* kLoudnessValue = "Broadcast_LoudnessValue";
inline constexpr const char* kLoudnessRange = "Broadcast_LoudnessRange";
inline constexpr const char* kMaxTruePeakLevel = "Broadcast_MaxTruePeakLevel";
inline constexpr const char* kMaxMomentaryLoudness = "Broadcast_MaxMomentaryLoudness";
inline constexpr const char* kMaxShortTermLoudness = "Broadcast_MaxShortTermLoudness";

}  // namespace zel::soundtags
