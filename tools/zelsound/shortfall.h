// What a sound file's own header says of its sample data, beside what the file holds. The
// module's readers take a sound for what the file holds: a header that promises more (a
// recording cut off, a copy that stopped part way) imports as far as the bytes go, and data
// past the signed 32 bits of the record is cut there. Neither leaves a mark in the record, so
// the tool reads the header again, as far as the sizes and counts of the data, to say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace zelsound {

/// The sample data of a file as its header states it and as the file holds it.
struct StoredData {
    bool found = false;  ///< the header was read as far as the data
    /// The data's size as the header states it; -1 where it states none (an unfinished
    /// recording, whose data runs to the end of the file).
    int64_t promisedBytes = -1;
    uint64_t heldBytes = 0;  ///< what the file holds of the data, as far as the header goes
    /// The frames the header promises, and the frames the held bytes make (never more than
    /// promised), where frames can be counted without a decoder; -1 where they cannot.
    int64_t promisedFrames = -1;
    int64_t heldFrames = -1;
};

/// Reads the header of `path`, which `agent` reads: a WAVE of any form, an AIFF or AIFF-C, a 'snd ' resource, Sun
/// audio.
/// Nothing found (`found` false) for anything else, or a header cut before its data.
StoredData storedData(zelhost::Host& host, const std::string& path, const ZelId& agent);

/// The anchors the import of `path` (which `agent` reads) gives, counted from its header alone,
/// without building them; true only where the count is sure and the sound has neither loops nor
/// regions (a whole WAVE of one "cue " chunk, or none, and no "smpl" or "ltxt"), false for
/// anything else, whose anchors only the import tells.
bool anchorsFromHeader(zelhost::Host& host, const std::string& path, const ZelId& agent, size_t& anchors);

/// The annotation of a Sun/NeXT audio file (`agent` the agent that reads `path`): the text
/// between its header and its data, up to the first NUL and at most kAnnotationShown bytes;
/// empty for other files.
inline constexpr uint32_t kAnnotationShown = 4096;
std::string sunAnnotation(zelhost::Host& host, const std::string& path, const ZelId& agent);

/// Whether `data` is what the module read into `record` (the data as stored, not decoded): a
/// walk that found another chunk than the module's reader did says nothing rather than
/// something wrong.
bool sameData(const StoredData& data, const SoundFormat& record);

/// The warning for a header that promises more than the file holds, naming both counts
/// (frames where they can be counted, else bytes); empty when it promises no more.
std::string shortfallText(const StoredData& data);

/// A chunk that the module's readers leave out, in whole or in part, because it is damaged:
/// cut by the end of the file, a size past the file, or more anchors than a file may give.
struct DroppedChunk {
    std::string chunk;    ///< its identifier, as the file has it
    uint64_t offset = 0;  ///< where its header starts
    std::string text;     ///< "the 'labl' chunk at byte 120 runs past the end of the file; ..."
};

/// The damaged metadata chunks of `path` (which `agent` reads), in file order: what the readers left out and why.
/// The readers keep the sound and every whole anchor of such a file and leave no mark of what
/// they dropped, so the tool walks the chunks again to say it.
std::vector<DroppedChunk> droppedChunks(zelhost::Host& host, const std::string& path, const ZelId& agent);

/// Where a file the module refused as malformed is damaged: the chunk and its offset, and what
/// is wrong with it (a chunk that runs past the end of the file before the sound is found, a
/// format chunk cut short or with a field out of range, a chunk the sound needs that is not
/// there); empty when the walk finds nothing to name.
std::string damageText(const std::string& path);

/// What the tool says of a file the module refused to import.
struct Refusal {
    std::string text;          ///< empty when there is nothing to name
    bool unsupported = false;  ///< the file is not damaged: it holds data nothing reads
};

/// What the tool says of `path` beside `code`, the result with which the module refused to
/// import it: for data nothing reads, what the file holds ("its format tag 0x0055 (MPEG Layer
/// 3) is not supported", "its compression 'QDM2' (QDesign Music 2) is not supported"), also
/// where the module calls it malformed but its headers have nothing wrong (IMA data in more
/// channels than its decoders take); for a malformed file, where it is damaged (damageText),
/// or that it is none of the types read.
Refusal refusalOf(const std::string& path, ZelResult code);

/// What is said of a file of `bytes` bytes whose content is none of the types read.
std::string unknownContentText(uint64_t bytes);

/// What the tool says of `path`'s header beside the record the module read from it (as
/// stored): "IN: " and shortfallText when the header promises more than the file holds (and
/// sameData holds), then "IN: " and the text of each dropped chunk. The lines are joined so
/// that reportError prints each as a message of its own; empty when there is nothing to say.
std::string promisedShortfall(zelhost::Host& host, const std::string& path, const ZelId& agent,
                              const SoundFormat& record);

/// Whether the data is longer than a record holds. convert refuses a record whose data
/// reaches the record's limit (recordHoldsAll): this is the same rule, on what the file holds.
bool longerThanRecord(const StoredData& data);

/// What to say of data longer than a record holds: what the file holds (bytes, and frames
/// where they can be counted), that the record cannot carry it (`recordMade`: the module made
/// a record cut at its limit; otherwise it made none), and that convert refuses the file.
std::string longerThanRecordText(const StoredData& data, bool recordMade);

}  // namespace zelsound
