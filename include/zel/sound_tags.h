// The keys of a sound's text tags and broadcast data, among its further data (zel/sound_data.h
// says how that travels). Every key is optional and present only when the file holds it, so a
// host that does not know them never meets them and a sound without them converts as it always
// has. Texts are the file's bytes up to their first zero byte, in no particular encoding.
#pragma once

#include "zel/abi.h"

namespace zel {  // NOLINT(modernize-concat-nested-namespaces)
namespace soundtags {

/// Text tags (dictionary type 9), one name for each across the containers.
ZEL_CONSTANT const char* kTitle = "Tag_Title";
ZEL_CONSTANT const char* kArtist = "Tag_Artist";
ZEL_CONSTANT const char* kComment = "Tag_Comment";
ZEL_CONSTANT const char* kCopyright = "Tag_Copyright";
ZEL_CONSTANT const char* kDate = "Tag_Date";
ZEL_CONSTANT const char* kSoftware = "Tag_Software";
ZEL_CONSTANT const char* kAlbum = "Tag_Album";
ZEL_CONSTANT const char* kGenre = "Tag_Genre";
ZEL_CONSTANT const char* kTrack = "Tag_Track";
ZEL_CONSTANT const char* kEngineer = "Tag_Engineer";
ZEL_CONSTANT const char* kSubject = "Tag_Subject";
ZEL_CONSTANT const char* kKeywords = "Tag_Keywords";

/// An ID3 tag as a WAVE or AIFF file holds it (dictionary type 8): the chunk's body, carried as
/// it is, since its bytes are the same in both.
ZEL_CONSTANT const char* kId3 = "Tag_Id3";

/// Broadcast data ("bext"). Texts (type 9): the description, the originator and its reference,
/// the origination date (yyyy-mm-dd) and time (hh:mm:ss), and the coding history.
ZEL_CONSTANT const char* kDescription = "Broadcast_Description";
ZEL_CONSTANT const char* kOriginator = "Broadcast_Originator";
ZEL_CONSTANT const char* kOriginatorReference = "Broadcast_OriginatorReference";
ZEL_CONSTANT const char* kOriginationDate = "Broadcast_OriginationDate";
ZEL_CONSTANT const char* kOriginationTime = "Broadcast_OriginationTime";
ZEL_CONSTANT const char* kCodingHistory = "Broadcast_CodingHistory";
/// The first frame's place in frames since midnight (type 10, a whole number below 2^53); moved
/// with the sound's rate, as anchors are.
ZEL_CONSTANT const char* kTimeReference = "Broadcast_TimeReference";
/// The chunk's version (type 3).
ZEL_CONSTANT const char* kVersion = "Broadcast_Version";
/// The 64-byte unique material identifier (type 8), when the chunk sets one.
ZEL_CONSTANT const char* kUmid = "Broadcast_Umid";
/// The loudness fields of version 2, each a hundredth of its unit (type 3): integrated
/// loudness and its range, the true peak, the largest momentary and short-term loudness.
ZEL_CONSTANT const char* kLoudnessValue = "Broadcast_LoudnessValue";
ZEL_CONSTANT const char* kLoudnessRange = "Broadcast_LoudnessRange";
ZEL_CONSTANT const char* kMaxTruePeakLevel = "Broadcast_MaxTruePeakLevel";
ZEL_CONSTANT const char* kMaxMomentaryLoudness = "Broadcast_MaxMomentaryLoudness";
ZEL_CONSTANT const char* kMaxShortTermLoudness = "Broadcast_MaxShortTermLoudness";

}  // namespace soundtags
}  // namespace zel
