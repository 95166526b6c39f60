// A host of the zelsound module in a few lines: it loads the module at run time through the
// reference host, imports a sound file with its anchors, decoded to linear samples, and says
// what it received.
//
// usage: import_sound FILE [MODULE]   (MODULE: default, the installed module)
#include <cstdio>
#include <string>

#include "host/names.h"
#include "host/transfer.h"

namespace {

int fail(const std::string& what, ZelResult r) {
    std::fprintf(stderr, "import_sound: %s: %s\n", what.c_str(), zelhost::resultText(r).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: import_sound FILE [MODULE]\n");
        return 2;
    }
    const std::string file = argv[1], module = argc == 3 ? argv[2] : ZELSOUND_MODULE;

    zelhost::Host host;  // the allocator, registry, streams and the rest the module asks for
    std::string error;
    if (!host.loadModule(module, error)) {
        std::fprintf(stderr, "import_sound: cannot load %s: %s\n", module.c_str(), error.c_str());
        return 1;
    }
    if (ZelResult r = host.buildRegistry(); r < 0) return fail(module, r);

    ZelId agent{};  // WAVE, AIFF or 'snd ', by the file's first bytes
    if (ZelResult r = zelhost::agentForFile(file, agent); r < 0) return fail(file, r);
    zelhost::ImportedSound sound;
    if (ZelResult r = zelhost::importFile(host, file, agent, zelhost::ImportMode::Decode, sound); r < 0)
        return fail(file, r);

    const SoundFormat& f = sound.format;
    std::printf("%s: %s, %d Hz, %d bits, %d channels, %d frames\n", file.c_str(), zelhost::className(agent).c_str(),
                f.iFrameRate, f.iBitsPerSample, f.iNumChannels, f.iNumFrames);
    if (f.iLoopEnd != 0) std::printf("loop: frames %d to %d\n", f.iLoopStartFrame, f.iLoopEndFrame);
    for (const ZelRef<IZelDictionary>& anchor : sound.anchors) {
        int32_t frame = 0;
        char label[256] = "";
        (void)anchor->Get(kZelTypeInt32, &frame, sizeof(frame), "Anchor_FrameStart");
        (void)anchor->Get(kZelTypeString, label, sizeof(label), "Anchor_Label");
        label[sizeof(label) - 1] = '\0';
        std::printf("anchor at frame %d: %s\n", frame, label);
    }

    unsigned long long bytes = 0;  // the samples, read to their end
    char buffer[65536];
    for (uint32_t n = 1; n > 0;) {
        n = 0;  // at its end a stream says so and leaves the count alone
        const ZelResult r = sound.stream->Read(buffer, sizeof(buffer), &n);
        bytes += n;
        if (r < 0) break;
    }
    std::printf("%llu bytes of samples\n", bytes);
    return 0;
}
