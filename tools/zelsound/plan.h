// What a conversion will do, worked out before anything is written: the compressions the tool
// knows by name, and the plan made of the options and the imported record (the target, whether
// the tool's own sample path or the module's chain changes the sound, what the chain is asked,
// the size of what comes out, and the precision given up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/wide.h"

namespace zelsound {

/// One compression --compress names.
struct CompressionEntry {
    Compression value;
    const char* option;  ///< the word --compress takes
    const char* name;    ///< the name a user knows it by, in messages
    ZelId cls;           ///< the class that encodes it; null for none
    int32_t bits;        ///< the bits each encoded sample takes in a frame; 0: the samples'
    bool takes16;        ///< its encoder takes 16-bit samples only
    bool ima;            ///< an IMA encoding: one or two channels
};

/// Every compression --compress names, none first.
const std::vector<CompressionEntry>& compressions();
/// The entry of `c`; null for Compression::Keep.
const CompressionEntry* compressionEntry(Compression c);
/// The compression --compress names by `word`; false when it names none.
bool compressionFromOption(const std::string& word, Compression& c);
/// --compress's words, in the order of compressions().
std::vector<std::string> compressionOptions();
/// --to's words, in the order of the table of containers.
std::vector<std::string> containerOptions();
/// --compress's description for --help.
std::string compressionHelp();

/// The target with its article, in messages ("a 'snd ' resource").
std::string heldIn(const ZelId& target);
/// Whether files of the target hold float samples.
bool holdsFloats(const ZelId& target);

/// The --to word of the file type `agent` reads and writes; empty for none.
std::string typeOf(const ZelId& agent);

/// The type a conversion writes: --to's, else the one OUT's name says; null when neither says.
ZelId targetFor(const ConvertOptions& o);

/// What a conversion will do, from the options and the imported record.
struct ConvertPlan {
    ConvertOptions o;         ///< as asked, with the depth an encoder needs besides
    ZelId target{};           ///< the type written
    ZelId compressor{};       ///< the class --compress encodes with; null for none or keep
    SoundFormat linear{};     ///< the imported sound as linear samples
    ZelId imported{};         ///< the imported record's compression; null for linear samples
    FloatForm floats;         ///< the imported samples' float form; bits 0 when they are not floats
    bool changes = false;     ///< rate, channels or depth differ from the imported record's
    bool wide = false;        ///< the tool's own sample path changes the sound
    bool decode = false;      ///< compressed data (not floats) is decoded in the host first
    bool recompress = false;  ///< compressed otherwise than asked: decoded in the tool first
    WideTarget wideTarget;    ///< what the tool's path makes, when wide
    ConvertOptions left;      ///< what the module's chain is then left to change
    int32_t channelsOut = 0;  ///< the channels written
    int32_t rateOut = 0;      ///< the rate written
    bool floating = false;    ///< the imported samples are floats
    int32_t wideBits = 0;     ///< bits of stored linear samples wider than 32, which decode to 32
    uint64_t bytes = 0;       ///< the bytes of sample data written (predictDataBytes)
    size_t anchors = 0;       ///< the anchors carried over
    bool loop = false;        ///< the sound has a loop, which an AIFF file keeps as two markers
    SoundFormat record{};     ///< what the writer is given, once the chain is built
};

/// The plan for `asked` of the imported record `imported` (its linear form `linear`) into `target`.
ConvertPlan makePlan(const ConvertOptions& asked, const ZelId& target, const SoundFormat& imported,
                     const SoundFormat& linear);

/// The bytes of sample data the conversion writes from `from` (the record as the chain will be
/// given it, decoded or not), the way the module's conversion chain sizes them.
uint64_t predictDataBytes(const ConvertPlan& plan, const SoundFormat& from);

/// The most sample data a sound can have: the record's sizes are signed 32-bit, and the
/// module's conversion stops at the last whole frame below 2^31 without saying so.
inline constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;

/// The refusal of what the target or the encoder cannot hold, naming it; empty when it holds
/// all.
std::string planRefusal(const ConvertPlan& plan);

/// The precision the conversion gives up, as messages to say; none when it keeps it all.
std::vector<std::string> planLosses(const ConvertPlan& plan);

/// Whether a record whose sample data has `dataBytes` bytes carries all of the sound. A reader
/// that meets more than the signed 32 bits of the record can hold stops there without failing,
/// so a record at that limit may stand for a longer sound: it is refused, with a message naming
/// `input`, rather than converted into a shorter one.
bool recordHoldsAll(const std::string& input, int32_t dataBytes);

/// What a conversion would write, as --dry-run says it.
struct DryRun {
    std::string type;           ///< "WAVE", "AIFF", "AIFF-C", "'snd ' resource", "Sun audio"
    std::string codec;          ///< the compression's name; empty for linear samples
    std::string sample;         ///< "16 bits", "32-bit float"
    int64_t rate = 0;           ///< Hz
    int64_t channels = 0;       ///< channels
    int64_t frames = 0;         ///< frames
    int64_t bytes = 0;          ///< bytes of sample data
    bool kept = false;          ///< the data is copied as it is stored
    bool loop = false;          ///< a loop goes with it
    size_t anchors = 0;         ///< anchors written
    size_t anchorsLeftOut = 0;  ///< anchors the file cannot hold
    bool loopLeftOut = false;   ///< the sound's loop, which the file cannot hold
};

/// What `convert --dry-run` says of a conversion: one line.
std::string dryRunText(const std::string& input, const std::string& output, const DryRun& d);

}  // namespace zelsound
