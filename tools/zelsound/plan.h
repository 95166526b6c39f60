// What a conversion will do, worked out before anything is written: the compressions the tool
// knows by name, and the plan made of the options and the imported record (the target, whether
// the tool's own sample path or the module's chain changes the sound, what the chain is asked,
// the size of what comes out, and the precision given up).
#pragma once

#include <cstdint>
#include <functional>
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

/// What only the host can tell of the imported sound, for the plan.
struct PlanFacts {
    SoundFormat linear{};          ///< the sound as linear samples: the record itself when it is linear
    SoundFormat decoded{};         ///< what decoding it in the host gives (as `linear` where it is not compressed)
    bool decodedOnImport = false;  ///< the import decoded it already (a host asking for linear samples)
    /// Whether an encoder of the record's own compression is made: no such class, made, or
    /// another failure.
    enum class Encoder { Missing, Made, Failed } ownEncoder = Encoder::Failed;
    size_t anchors = 0;        ///< the anchors of the sound
    size_t regions = 0;        ///< those of them that are regions
    bool loop = false;         ///< the sound has a loop
    bool releaseLoop = false;  ///< it has loops after its own (the first an AIFF file's release loop)
};

/// How the sound reaches the writer.
enum class Route {
    Copy,         ///< its data is copied as it is stored
    Chain,        ///< the module's chain writes it, encoding it where asked, and changes nothing else
    Wide,         ///< the tool's own sample path changes it, then the module's chain writes it
    ModuleChain,  ///< the module's chain changes it, as it does for a host (--module-chain)
};

/// What the module's chain is left to do: the preferences it is given, and nothing else.
struct ChainStep {
    bool setsCompressor = false;  ///< PrefCompressor is given
    ZelId compressor{};           ///< its value: the encoder's class, null for linear samples
    int32_t rate = 0;             ///< PrefFrameRate; 0: not given
    int32_t channels = 0;         ///< PrefNumChannels; 0: not given
    int32_t bits = 0;             ///< PrefBitsSample; 0: not given
};

/// The record the module's chain gives the writer of `in` (the record it is given) into the
/// plan's target with `step`'s preferences; a failure is the export's.
using ChainRecordFn = std::function<ZelResult(const SoundFormat& in, const ChainStep& step, SoundFormat& out)>;

/// Everything a conversion does, from the options and the imported record: worked out before
/// anything is done, carried out as it is by the run and said as it is by --dry-run.
struct ConvertPlan {
    ConvertOptions o;      ///< as asked, with the depth an encoder needs besides
    ZelId target{};        ///< the type written
    ZelId compressor{};    ///< the class --compress encodes with; null for none or keep
    SoundFormat linear{};  ///< the imported sound as linear samples
    ZelId imported{};      ///< the imported record's compression; null for linear samples
    FloatForm floats;      ///< the imported samples' float form; bits 0 when they are not floats
    Route route = Route::Chain;
    bool changes = false;               ///< rate, channels or depth differ from the imported record's
    bool wide = false;                  ///< the tool's own sample path changes the sound
    bool decode = false;                ///< compressed data (not floats) is decoded in the host first
    bool recompress = false;            ///< compressed otherwise than asked: decoded in the tool first
    WideTarget wideTarget;              ///< what the tool's path makes, when wide
    ConvertOptions left;                ///< what the module's chain is then left to change
    ChainStep chain;                    ///< the module's chain's preferences
    int32_t channelsOut = 0;            ///< the channels written
    int32_t rateOut = 0;                ///< the rate written
    bool floating = false;              ///< the imported samples are floats
    int32_t wideBits = 0;               ///< bits of stored linear samples wider than 32, which decode to 32
    bool readAs32 = false;              ///< those samples are decoded to 32 bits, and said to be
    uint64_t bytes = 0;                 ///< the bytes of sample data written (predictDataBytes)
    size_t anchors = 0;                 ///< the anchors carried over
    size_t regions = 0;                 ///< anchors that are regions, which an AIFF file keeps as two markers
    bool loop = false;                  ///< the sound has a loop, which an AIFF file keeps as two markers
    bool releaseLoop = false;           ///< and a release loop after it, two markers more
    bool loopGiven = false;             ///< the chain is given a loop (the sound's, where the tool's path keeps it)
    bool moveAnchors = false;           ///< the anchors are moved to the rate written and held inside the sound
    bool kept = false;                  ///< the data is copied as it is stored
    bool readsData = false;             ///< compressed data is decoded on the way, which only reading all of it proves
    bool reencodesOwn = false;          ///< compressed data of the target's own kind is encoded again where it changes
    SoundFormat chainInput{};           ///< the record the module's chain is given
    SoundFormat record{};               ///< what the writer is given
    ZelResult chainResult = kResultOk;  ///< the chain's failure to be built; the plan ends there
    std::string refusal;                ///< what the target or the encoder cannot hold; empty for none
    std::vector<std::string> losses;    ///< the precision given up, as messages
};

/// What a sound's anchors and loops take of an AIFF file's markers.
struct MarkerCounts {
    size_t anchors = 0;
    size_t regions = 0;        ///< anchors that are regions: two markers each
    bool loop = false;         ///< two markers
    bool releaseLoop = false;  ///< two more
};

/// The refusal of a sound whose markers `target` cannot hold, naming `output`; empty when it
/// holds them. The plan's, and the one made from the counts in a header before the import
/// builds what they count.
std::string markerRefusal(const std::string& output, const ZelId& target, const MarkerCounts& c);

/// The plan for `asked` of the imported record `imported` into `target`, with what the host
/// tells of it; `chainRecord` asks the module's chain for the record the writer is given.
ConvertPlan makePlan(const ConvertOptions& asked, const ZelId& target, const SoundFormat& imported,
                     const PlanFacts& facts, const ChainRecordFn& chainRecord);

/// The module chain's preferences of `step`, written into `options` (the export's dictionary).
void writeChainSettings(const ChainStep& step, zelhost::Dictionary& options);

/// The bytes of sample data the conversion writes from `from` (the record as the tool's path or
/// the chain is given it, decoded or not; on the tool's path the plan's chainInput is what it
/// makes of it), the way the module's conversion chain sizes them.
uint64_t predictDataBytes(const ConvertPlan& plan, const SoundFormat& from);

/// The most sample data a sound can have: the record's sizes are signed 32-bit, and the
/// module's conversion stops at the last whole frame below 2^31 without saying so.
inline constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;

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
