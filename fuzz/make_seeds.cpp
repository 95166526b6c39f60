// Writes the seed inputs of the fuzz targets, so that no binary file needs to be kept:
//   zel_fuzz_seeds WAVE_DIR ADPCM_DIR IMA4_DIR AIFF_DIR SND_DIR
// WAVE_DIR gets small files of each kind the reader knows (linear 8 and 16 bits with cue points,
// labels and a loop, IMA ADPCM mono and stereo with a fact chunk, a cut-off data chunk, the
// 64-bit forms RF64 and BW64, big-endian RIFX, files whose writer never fixed its sizes), AIFF_DIR
// the same for AIFF and AIFF-C (markers and a sustain loop, unknown chunks, ima4 packets), SND_DIR
// 'snd ' resources (format 1 and 2; standard, extended, ima4 and 'twos' headers);
// ADPCM_DIR gets IMA ADPCM decoder inputs (layout bytes, then encoded blocks), IMA4_DIR IMA 4:1
// decoder inputs (layout bytes, then encoded packets).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/adpcm_encoder.h"
#include "tests/support/ima4_encoder.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& tag(const char* four) {
        for (int k = 0; k < 4; ++k) u8(uint8_t(four[k]));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

Bytes chunk(const char* id, const std::vector<uint8_t>& body, uint32_t storedSize = 0) {
    Bytes c;
    c.tag(id).u32(storedSize ? storedSize : uint32_t(body.size())).raw(body);
    if (body.size() % 2) c.u8(0);
    return c;
}

/// A WAVE file under the form `id`, its size as stored (by default the true one).
std::vector<uint8_t> riffAs(const char* id, const std::vector<Bytes>& chunks, int64_t storedSize = -1) {
    Bytes body;
    body.tag("WAVE");
    for (const Bytes& c : chunks) body.raw(c.b);
    Bytes out;
    out.tag(id).u32(storedSize >= 0 ? uint32_t(storedSize) : uint32_t(body.b.size())).raw(body.b);
    return out.b;
}

std::vector<uint8_t> riff(const std::vector<Bytes>& chunks) { return riffAs("RIFF", chunks); }

Bytes fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t blockAlign, bool extension) {
    Bytes b;
    b.u16(tag).u16(channels).u32(rate).u32(rate * blockAlign).u16(blockAlign).u16(bits);
    if (extension) b.u16(2).u16(tag == 17 ? 2 * (blockAlign - 4 * channels) / channels + 1 : 0);
    return chunk("fmt ", b.b);
}

Bytes markers() {
    Bytes cue;
    cue.u32(2);
    for (uint32_t id : {1u, 2u}) cue.u32(id).u32(id * 10).tag("data").u32(0).u32(0).u32(id * 10);
    Bytes labl;
    labl.u32(1).tag("one").u8(0);
    Bytes list;
    list.tag("adtl").raw(chunk("labl", labl.b).b);
    Bytes smpl;
    for (int k = 0; k < 7; ++k) smpl.u32(0);
    smpl.u32(1).u32(0);
    smpl.u32(2).u32(0).u32(20).u32(40).u32(0).u32(0);
    return Bytes{}.raw(chunk("cue ", cue.b).b).raw(chunk("LIST", list.b).b).raw(chunk("smpl", smpl.b).b);
}

/// Instrument data and regions: a sampler chunk with every field and three loops, an instrument
/// chunk, and region lengths before and after the cue points they name.
Bytes instrumentChunks() {
    Bytes smpl;
    smpl.u32(1).u32(2).u32(125000).u32(62).u32(0x80000000u).u32(25).u32(0x01020304).u32(3).u32(0);
    smpl.u32(7).u32(0).u32(4).u32(20).u32(0).u32(2);
    smpl.u32(8).u32(1).u32(22).u32(40).u32(0).u32(0);
    smpl.u32(9).u32(2).u32(30).u32(60).u32(0).u32(1);
    Bytes inst;
    inst.u8(62).u8(0xFB).u8(3).u8(10).u8(100).u8(1).u8(127);
    const auto ltxt = [](uint32_t id, uint32_t length) {
        return chunk("ltxt", Bytes{}.u32(id).u32(length).tag("rgn ").u32(0).u32(0).b);
    };
    Bytes early, late;
    early.tag("adtl").raw(ltxt(1, 30).b);
    late.tag("adtl").raw(ltxt(2, 1).b).raw(ltxt(9, 5).b);
    Bytes cue;
    cue.u32(2);
    for (uint32_t id : {1u, 2u}) cue.u32(id).u32(id * 10).tag("data").u32(0).u32(0).u32(id * 10);
    return Bytes{}
        .raw(chunk("LIST", early.b).b)
        .raw(chunk("cue ", cue.b).b)
        .raw(chunk("LIST", late.b).b)
        .raw(chunk("smpl", smpl.b).b)
        .raw(chunk("inst", inst.b).b);
}

int tone(int channel, uint32_t frame) { return int(12000 * std::sin(0.05 * frame + channel)); }

std::vector<uint8_t> linear(uint32_t channels, uint32_t bits, uint32_t frames) {
    Bytes d;
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const int s = tone(int(c), f);
            if (bits == 8)
                d.u8(uint32_t(128 + s / 256));
            else
                d.u16(uint32_t(s));
        }
    return d.b;
}

/// AIFF's side: big-endian fields, chunks padded to even sizes.
struct BigBytes {
    std::vector<uint8_t> b;
    BigBytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    BigBytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    BigBytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    BigBytes& tag(const char* four) {
        for (int k = 0; k < 4; ++k) u8(uint8_t(four[k]));
        return *this;
    }
    BigBytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

BigBytes bigChunk(const char* id, const std::vector<uint8_t>& body, uint32_t storedSize = 0) {
    BigBytes c;
    c.tag(id).u32(storedSize ? storedSize : uint32_t(body.size())).raw(body);
    if (body.size() % 2) c.u8(0);
    return c;
}

std::vector<uint8_t> form(const char* type, const std::vector<BigBytes>& chunks) {
    BigBytes body;
    body.tag(type);
    for (const BigBytes& c : chunks) body.raw(c.b);
    BigBytes out;
    out.tag("FORM").u32(uint32_t(body.b.size())).raw(body.b);
    return out.b;
}

/// The common chunk at 22050 Hz; with a compression type, the AIFF-C form of it.
BigBytes comm(uint32_t channels, uint32_t frames, uint32_t bits, const char* compression = nullptr) {
    BigBytes b;
    b.u16(channels).u32(frames).u16(bits).raw({0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    if (compression) b.tag(compression).u8(4).tag("name").u8(0);
    return bigChunk("COMM", b.b);
}

/// Linear samples as AIFF stores them: signed bytes, big-endian words.
std::vector<uint8_t> bigLinear(uint32_t channels, uint32_t bits, uint32_t frames) {
    BigBytes d;
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const int s = tone(int(c), f);
            if (bits == 8)
                d.u8(uint32_t(s / 256));
            else
                d.u16(uint32_t(s));
        }
    return d.b;
}

BigBytes ssnd(const std::vector<uint8_t>& samples) { return bigChunk("SSND", BigBytes{}.u32(0).u32(0).raw(samples).b); }

/// Three markers, the last two a sustain loop.
std::vector<BigBytes> aiffMarkers() {
    BigBytes mark;
    mark.u16(3);
    mark.u16(1).u32(5).u8(3).u8('o').u8('n').u8('e');
    mark.u16(2).u32(10).u8(2).u8('l').u8('s').u8(0);
    mark.u16(3).u32(30).u8(0).u8(0);
    BigBytes inst;
    inst.u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).u16(0).u16(1).u16(2).u16(3).u16(0).u16(0).u16(0);
    return {bigChunk("MARK", mark.b), bigChunk("INST", inst.b)};
}

/// Markers with a region ("verse" and "verse end"), a sustain loop and a release loop, and an
/// instrument chunk with every field.
std::vector<BigBytes> aiffInstrument() {
    BigBytes mark;
    mark.u16(6);
    mark.u16(1).u32(2).u8(5).u8('v').u8('e').u8('r').u8('s').u8('e');
    mark.u16(2).u32(30).u8(9).u8('v').u8('e').u8('r').u8('s').u8('e').u8(' ').u8('e').u8('n').u8('d');
    mark.u16(3).u32(4).u8(0).u8(0);
    mark.u16(4).u32(20).u8(0).u8(0);
    mark.u16(5).u32(22).u8(0).u8(0);
    mark.u16(6).u32(38).u8(0).u8(0);
    BigBytes inst;
    inst.u8(64).u8(0xF6).u8(5).u8(90).u8(2).u8(126).u16(0xFFFD).u16(2).u16(3).u16(4).u16(2).u16(5).u16(6);
    return {bigChunk("MARK", mark.b), bigChunk("INST", inst.b)};
}

/// The 64-bit forms' "ds64": the RIFF size, the data size and the frame count, then an empty
/// table of other chunks' sizes.
Bytes ds64(uint64_t riffSize, uint64_t dataSize, uint64_t frames) {
    Bytes b;
    for (uint64_t v : {riffSize, dataSize, frames}) b.u32(uint32_t(v)).u32(uint32_t(v >> 32));
    return chunk("ds64", b.u32(0).b);
}

/// A RIFX file: WAVE with every number big-endian, 16-bit mono at 8000 Hz.
std::vector<uint8_t> rifx(uint32_t frames) {
    BigBytes format;
    format.u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    BigBytes body;
    body.tag("WAVE").raw(bigChunk("fmt ", format.b).b).raw(bigChunk("data", bigLinear(1, 16, frames)).b);
    BigBytes out;
    out.tag("RIFX").u32(uint32_t(body.b.size())).raw(body.b);
    return out.b;
}

/// A 'snd ' resource of format 2 with one buffer command, or of format 1 with a data type.
std::vector<uint8_t> resource(int format, const BigBytes& header, const std::vector<uint8_t>& data) {
    BigBytes b;
    b.u16(uint32_t(format)).u16(format == 1 ? 1 : 0);
    if (format == 1) b.u16(5).u32(0x80);
    b.u16(1).u16(0x8051).u16(0).u32(format == 1 ? 20 : 14);
    return b.raw(header.b).raw(data).b;
}

/// A sound header: the common part, then for extended and compressed headers their tail.
BigBytes soundHeader(uint32_t countOrChannels, uint8_t encoding, uint32_t frames = 0, uint32_t bits = 16,
                     const char* codec = "ima4") {
    BigBytes h;
    h.u32(0).u32(countOrChannels).u32(0x56220000).u32(2).u32(frames > 4 ? frames - 2 : 0).u8(encoding).u8(60);
    if (encoding == 0x00) return h;
    h.u32(frames).raw({0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}).u32(0);
    if (encoding == 0xFF) return h.u32(0).u32(0).u16(bits).u16(0).u32(0).u32(0).u32(0);
    return h.tag(codec).u32(0).u32(0).u32(0).u16(0xFFFF).u16(0).u16(0).u16(bits);
}

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

/// Decoder input: block size, channels and flags, budget mode, then the blocks.
std::vector<uint8_t> decoderInput(uint32_t blockBytes, uint8_t flags, uint8_t budgetMode,
                                  const std::vector<uint8_t>& blocks) {
    Bytes b;
    b.u16(blockBytes - 1).u8(flags).u8(budgetMode).u16(99).u16(100).u8(3).u8(7).u32(7);
    return b.raw(blocks).b;
}

/// IMA 4:1 decoder input: channels and stream flags, budget mode, then the packets.
std::vector<uint8_t> packetInput(uint8_t flags, uint8_t budgetMode, const std::vector<uint8_t>& packets) {
    Bytes b;
    b.u8(flags).u8(budgetMode).u16(40).u16(100).u8(3).u8(7).u32(7);
    return b.raw(packets).b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: zel_fuzz_seeds WAVE_DIR ADPCM_DIR IMA4_DIR AIFF_DIR SND_DIR\n");
        return 2;
    }
    const std::string wave = argv[1], adpcm = argv[2], ima4 = argv[3], aiff = argv[4], snd = argv[5];
    const auto ima = [](int channels, uint32_t blockBytes, uint32_t blocks) {
        return zeltest::adpcm::encodeBlocks(channels, blockBytes, blocks, tone).bytes;
    };
    Bytes fact;
    fact.u32(1010);
    std::vector<uint8_t> cut = riff({fmt(1, 1, 8000, 16, 2, false), chunk("data", linear(1, 16, 40))});
    cut.resize(cut.size() - 30);

    bool ok = true;
    ok &= save(wave + "/pcm16_markers.wav",
               riff({fmt(1, 1, 8000, 16, 2, false), chunk("data", linear(1, 16, 64)), markers()}));
    ok &= save(wave + "/pcm16_instrument.wav",
               riff({fmt(1, 1, 8000, 16, 2, false), chunk("data", linear(1, 16, 64)), instrumentChunks()}));
    ok &= save(wave + "/pcm8_stereo.wav", riff({fmt(1, 2, 11025, 8, 2, true), chunk("data", linear(2, 8, 50))}));
    ok &=
        save(wave + "/ima_mono.wav",
             riff({chunk("fact", fact.b), fmt(17, 1, 22050, 4, 256, true), chunk("data", ima(1, 256, 2)), markers()}));
    ok &= save(wave + "/ima_stereo.wav", riff({fmt(17, 2, 22050, 4, 64, true), chunk("data", ima(2, 64, 3))}));
    ok &= save(wave + "/cut_off.wav", cut);
    // The 64-bit forms keep their true sizes in "ds64" and all ones in the RIFF and data sizes.
    const std::vector<uint8_t> pcm = linear(2, 16, 30);
    for (const char* id : {"RF64", "BW64"}) {
        const Bytes format = fmt(1, 2, 11025, 16, 4, false);
        const Bytes data = chunk("data", pcm, 0xFFFFFFFFu);
        const Bytes extra = markers();
        const uint64_t riffSize = 4 + 36 + format.b.size() + data.b.size() + extra.b.size();
        const std::vector<uint8_t> wide =
            riffAs(id, {ds64(riffSize, pcm.size(), 30), format, data, extra}, 0xFFFFFFFFu);
        ok &= save(wave + "/" + id + ".wav", wide);
    }
    ok &= save(wave + "/rifx.wav", rifx(40));
    // Text tags, broadcast data and an ID3 tag: an odd-sized text with its pad, one without, a
    // 'bext' with a coding history, an ID3 tag of two text frames.
    const std::vector<uint8_t> id3Tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 25,  'T', 'I',
                                         'T', '2', 0,   0, 0, 3, 0, 0, 0, 'a', 'b', 'T',
                                         'P', 'E', '1', 0, 0, 0, 2, 0, 0, 0,   'c'};
    Bytes info;
    info.tag("INFO").raw(chunk("INAM", {'t', 'i', 't', 0}).b).tag("IART").u32(3).raw({'a', 'r', 0});
    info.raw(chunk("ICMT", {'c', 'o', 'm', 'm', 0}).b);
    std::vector<uint8_t> broadcast(602, 0);
    broadcast[0] = 'd';
    broadcast[256] = 'o';
    broadcast[338] = 0x40;
    broadcast[346] = 2;
    for (char c : std::string("A=PCM\r\n")) broadcast.push_back(uint8_t(c));
    ok &= save(wave + "/tags.wav", riff({fmt(1, 1, 8000, 16, 2, true), chunk("bext", broadcast), chunk("LIST", info.b),
                                         chunk("id3 ", id3Tag), chunk("data", linear(1, 16, 20))}));
    // A recorder that stopped before it went back to its sizes: 0 in both, or all ones.
    ok &= save(wave + "/unfinished_zero.wav",
               riffAs("RIFF", {fmt(1, 1, 8000, 8, 1, false), chunk("data", linear(1, 8, 41), 0)}, 0));
    ok &= save(wave + "/unfinished_ones.wav", riffAs("RIFF",
                                                     {chunk("fact", fact.b), fmt(17, 1, 22050, 4, 256, true),
                                                      chunk("data", ima(1, 256, 2), 0xFFFFFFFFu)},
                                                     0xFFFFFFFFu));

    ok &= save(adpcm + "/mono_256", decoderInput(256, 1, 0, ima(1, 256, 2)));
    ok &= save(adpcm + "/stereo_64_partial", decoderInput(64, 2 | 8, 0, ima(2, 64, 4)));
    ok &= save(adpcm + "/mono_20_chunky_cut", decoderInput(20, 1 | 4, 1, ima(1, 20, 10)));
    ok &= save(adpcm + "/stereo_16_more", decoderInput(16, 2 | 4 | 8, 2, ima(2, 16, 6)));
    ok &= save(adpcm + "/mono_36_stalling", decoderInput(36, 1 | 4 | 128, 0, ima(1, 36, 5)));

    const auto packets = [](int channels, uint32_t groups) {
        return zeltest::ima4::encodePackets(channels, groups, tone).bytes;
    };
    std::vector<uint8_t> cutPackets = packets(2, 3);
    cutPackets.resize(cutPackets.size() - 35);  // ends inside the first packet of the last pair
    ok &= save(ima4 + "/mono", packetInput(1, 0, packets(1, 3)));
    ok &= save(ima4 + "/stereo_partial", packetInput(2 | 8, 0, packets(2, 20)));
    ok &= save(ima4 + "/mono_chunky_less", packetInput(1 | 4, 1, packets(1, 8)));
    ok &= save(ima4 + "/stereo_chunky_more_snd", packetInput(2 | 4 | 8, 2 | 4, cutPackets));
    ok &= save(ima4 + "/mono_stalling", packetInput(1 | 4 | 128, 0, packets(1, 5)));
    ok &= save(ima4 + "/stereo_failing", packetInput(2 | 4 | 8 | 16 | 32, 0, packets(2, 10)));

    std::vector<BigBytes> marked{comm(1, 40, 16)};
    for (const BigBytes& c : aiffMarkers()) marked.push_back(c);
    marked.push_back(ssnd(bigLinear(1, 16, 40)));
    std::vector<uint8_t> cutAiff = form("AIFF", {comm(2, 40, 16), ssnd(bigLinear(2, 16, 40))});
    cutAiff.resize(cutAiff.size() - 30);
    ok &= save(aiff + "/pcm16_markers.aiff", form("AIFF", marked));
    ok &= save(aiff + "/pcm8_stereo_chunks.aiff", form("AIFF", {bigChunk("APPL", {'a', 'p', 'p'}), comm(2, 30, 8),
                                                                ssnd(bigLinear(2, 8, 30)), bigChunk("COMT", {0, 0})}));
    ok &= save(aiff + "/pcm24.aiff", form("AIFF", {comm(1, 10, 24), ssnd(std::vector<uint8_t>(30, 0x11))}));
    ok &= save(aiff + "/ima4_mono.aifc", form("AIFC", {bigChunk("FVER", BigBytes{}.u32(0xA2805140).b),
                                                       comm(1, 3, 16, "ima4"), ssnd(packets(1, 3))}));
    ok &= save(aiff + "/ima4_stereo.aifc", form("AIFC", {comm(2, 4, 16, "ima4"), ssnd(packets(2, 4))}));
    ok &= save(aiff + "/cut_off.aiff", cutAiff);
    std::vector<BigBytes> instrument{comm(1, 40, 16)};
    for (const BigBytes& c : aiffInstrument()) instrument.push_back(c);
    instrument.push_back(ssnd(bigLinear(1, 16, 40)));
    ok &= save(aiff + "/pcm16_instrument.aiff", form("AIFF", instrument));
    // Text chunks, comments (one naming a marker) and an ID3 tag.
    ok &=
        save(aiff + "/tags.aiff",
             form("AIFF",
                  {comm(1, 20, 16), bigChunk("NAME", {'n', 'a', 'm'}), bigChunk("AUTH", {'a', 'u'}),
                   bigChunk("(c) ", {'c'}), bigChunk("ANNO", {'a', 'n', 'n', 'o'}),
                   bigChunk("COMT",
                            BigBytes{}.u16(2).u32(7).u16(0).u16(3).tag("one").u8(0).u32(9).u16(1).u16(2).tag("twox").b),
                   bigChunk("ID3 ", id3Tag), ssnd(bigLinear(1, 16, 20))}));

    std::vector<uint8_t> eight = linear(1, 8, 40);
    ok &= save(snd + "/standard.snd_", resource(2, soundHeader(40, 0x00), eight));
    // The base frequency, a MIDI note, follows the encoding in the sound header.
    std::vector<uint8_t> noted = resource(2, soundHeader(40, 0x00), eight);
    noted[14 + 21] = 62;
    ok &= save(snd + "/base_note.snd_", noted);
    ok &= save(snd + "/extended_stereo.snd_", resource(1, soundHeader(2, 0xFF, 30), bigLinear(2, 16, 30)));
    ok &= save(snd + "/ima4_stereo.snd_", resource(2, soundHeader(2, 0xFE, 3), packets(2, 3)));
    ok &= save(snd + "/twos_mono.snd_", resource(2, soundHeader(1, 0xFE, 20, 16, "twos"), bigLinear(1, 16, 20)));
    std::vector<uint8_t> cutSnd = resource(2, soundHeader(2, 0xFF, 30, 24), std::vector<uint8_t>(180, 0x21));
    cutSnd.resize(cutSnd.size() - 50);
    ok &= save(snd + "/cut_off.snd_", cutSnd);
    if (!ok) {
        std::fprintf(stderr, "zel_fuzz_seeds: cannot write the seeds\n");
        return 1;
    }
    return 0;
}
