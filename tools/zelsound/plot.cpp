// zelsound plot: the waveform of a sound as an SVG picture, with its anchors and loop.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "core/zelcore/rounding.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/sound_data.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/temporary.h"
#include "tools/zelsound/wide.h"

namespace zelsound {
namespace {

// Margins around the plot area, in pixels: labels above, the time axis below.
constexpr int kLeft = 56;
constexpr int kRight = 16;
constexpr int kTop = 28;
constexpr int kBottom = 40;
/// Bytes read from the sound at a time: the memory a plot takes does not grow with its length.
constexpr uint32_t kChunkBytes = 64 * 1024;

/// The smallest and largest sample of each pixel column, per channel, in -1..1.
struct Columns {
    Columns(size_t columns, size_t channels) : low(columns * channels, 2.0f), high(columns * channels, -2.0f) {}
    std::vector<float> low;
    std::vector<float> high;
};

/// Text for XML. Well-formed UTF-8 passes; markup characters become references; a byte that is
/// not UTF-8 (a Mac Roman label, say) and a control character, which XML does not allow,
/// become U+FFFD, so the file always parses.
std::string xmlText(const std::string& s) {
    std::string out;
    const auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = at(i);
        size_t n = 0;
        if (b < 0x80) {
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
        }
        bool ok = n > 0 && s.size() - i >= n;
        for (size_t k = 1; ok && k < n; ++k) ok = at(i + k) >= 0x80 && at(i + k) <= 0xBF;
        if (ok && n == 3) {
            const unsigned char c = at(i + 1);
            ok = !(b == 0xE0 && c < 0xA0) && !(b == 0xED && c > 0x9F);
        }
        if (ok && n == 4) {
            const unsigned char c = at(i + 1);
            ok = !(b == 0xF0 && c < 0x90) && !(b == 0xF4 && c > 0x8F);
        }
        if (!ok || (n == 1 && b < 0x20 && b != '\t' && b != '\n' && b != '\r')) {
            out += "\xEF\xBF\xBD";
            i += ok ? n : 1;
            continue;
        }
        switch (b) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.append(s, i, n);
                break;
        }
        i += n;
    }
    return out;
}

/// A number for SVG: at most two decimals, no exponent.
std::string num(double v) {
    char text[32];
    (void)std::snprintf(text, sizeof(text), "%.2f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

/// The largest power of ten not above `x`, from 10^-15 to 10^15 (a tick step is within them).
double powerOfTenBelow(double x) {
    static constexpr double kPowers[] = {1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
                                         1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,  1e3,  1e4,  1e5,  1e6,
                                         1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13, 1e14, 1e15};
    double power = kPowers[0];
    for (const double p : kPowers)
        if (p <= x) power = p;
    return power;
}

/// A step between time ticks of 1, 2 or 5 times a power of ten, giving about `count` ticks.
double tickStep(double seconds, int count) {
    // A rough step that is itself a round number (0.01 s for 0.1 s) is taken as it is, whatever
    // the last bits of the logarithm on this platform: hence the margins.
    const double rough = seconds / count * (1 - 1e-9);
    const double power = powerOfTenBelow(rough * (1 + 2.3e-9));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    return 10.0 * power;
}

/// A step between time ticks past a minute: whole seconds, minutes or hours that a clock's
/// face divides evenly, giving about `count` ticks.
double clockStep(double seconds, int count) {
    const double rough = seconds / count * (1 - 1e-9);
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1200.0, 1800.0, 3600.0})
        if (step >= rough) return step;
    return 3600.0 * zel::ceiled(rough / 3600.0);
}

/// A tick's label: seconds as "%g" under a minute; m:ss up to an hour; h:mm:ss past it.
std::string tickLabel(double t, bool clock, bool hours) {
    char label[48];
    if (!clock) {
        (void)std::snprintf(label, sizeof(label), "%g", t);
        return label;
    }
    const long long whole = zel::roundedToInteger(t);
    if (hours)
        (void)std::snprintf(label, sizeof(label), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        (void)std::snprintf(label, sizeof(label), "%lld:%02lld", whole / 60, whole % 60);
    return label;
}

/// About how wide a label is drawn in the 11-pixel sans-serif face: its characters (not its
/// bytes) at a little more than half the size each, so a long one is never guessed too short.
double labelWidth(const std::string& text) {
    const auto characters = static_cast<double>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return characters * 7.0;
}

/// How a lane is named: left and right for two channels, a number for more, none for one.
std::string channelName(size_t channel, size_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return channel == 0 ? "left" : "right";
    return "ch " + std::to_string(channel + 1);
}

struct Anchor {
    int64_t frame = 0;
    std::string label;
    int64_t end = -1;  ///< a region's end; -1 for a point
};

/// Where things go in the picture: the lanes, the columns and the frames they stand for.
struct Layout {
    Layout(const PlotOptions& options, size_t channelCount, uint64_t frameCount, int32_t rate)
        : o(options),
          channels(channelCount),
          frames(frameCount),
          columns(static_cast<size_t>(o.width - kLeft - kRight)),
          laneHeight(static_cast<double>(o.height - kTop - kBottom) / static_cast<double>(channels)),
          plotBottom(o.height - kBottom),
          seconds(static_cast<double>(frames) / rate) {}
    /// A frame's pixel column: the same mapping as the samples', so a line sits on its samples.
    [[nodiscard]] int columnOf(int64_t at) const {
        const auto clamped = static_cast<uint64_t>(std::clamp<int64_t>(at, 0, static_cast<int64_t>(frames)));
        return kLeft + static_cast<int>(std::min<uint64_t>(clamped * columns / frames, columns));
    }
    const PlotOptions& o;
    size_t channels;
    uint64_t frames;
    size_t columns;
    double laneHeight;
    int plotBottom;
    double seconds;
};

/// Whether OUT's name says what is written, an SVG picture; says so when it does not.
bool plotNameUsable(const PlotOptions& o) {
    // What is written is SVG; under another name it would be taken for something it is not.
    // Standard output has no name to mislead.
    if (const size_t dot = o.output.find_last_of('.');
        o.output != kStandardStream &&
        (dot == std::string::npos || o.output.find_first_of("/\\", dot) != std::string::npos ||
         !std::equal(o.output.begin() + static_cast<std::ptrdiff_t>(dot), o.output.end(), ".svg",
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }) ||
         o.output.size() - dot != 4)) {
        reportError(o.output + ": a plot is an SVG picture; name it .svg");
        return false;
    }
    return true;
}

/// Whether the sound's samples can be drawn: linear samples of whole bytes; says so when not.
bool plottable(const PlotOptions& o, const SoundFormat& f) {
    const int bits = f.iBitsPerSample;
    const int bytesPerSample = (bits + 7) / 8;
    if (f.iNumChannels < 1 || f.iNumChannels > 64 || bytesPerSample < 1 || bytesPerSample > 4 ||
        f.iBytesPerFrame != f.iNumChannels * bytesPerSample || f.iFrameRate <= 0) {
        reportError(o.input + ": cannot plot " + std::to_string(bits) + "-bit samples in " +
                    counted(f.iNumChannels, "channel", "channels") + " at " + std::to_string(f.iFrameRate) + " Hz");
        return false;
    }
    return true;
}

/// One of the host's linear samples as -1..1, as the tool's sample path reads it.
float sampleValue(const uint8_t* p, int bytesPerSample) {
    switch (bytesPerSample) {
        case 1:
            return static_cast<float>(hostSample<1>(p));
        case 2:
            return static_cast<float>(hostSample<2>(p));
        case 3:
            return static_cast<float>(hostSample<3>(p));
        default:
            return static_cast<float>(hostSample<4>(p));
    }
}

/// Takes the frames of `bytes` in `chunk` into their columns, from frame `frame` on; returns
/// the bytes of whole frames taken.
size_t takeFrames(const Layout& l, const uint8_t* chunk, size_t bytes, size_t frameBytes, uint64_t& frame, Columns& c) {
    const int bytesPerSample = static_cast<int>(frameBytes / l.channels);
    size_t at = 0;
    for (; at + frameBytes <= bytes; at += frameBytes, ++frame) {
        const auto column = static_cast<size_t>(frame * l.columns / l.frames);
        for (size_t ch = 0; ch < l.channels; ++ch) {
            const float v = sampleValue(chunk + at + ch * static_cast<size_t>(bytesPerSample), bytesPerSample);
            const size_t i = std::min(column, l.columns - 1) * l.channels + ch;
            c.low[i] = std::min(c.low[i], v);
            c.high[i] = std::max(c.high[i], v);
        }
    }
    return at;
}

/// One pass over the samples, in order, into the smallest and largest of each column. False,
/// said, when the stream fails.
bool scanSamples(const Layout& l, zelhost::ImportedSound& sound, Columns& c) {
    const auto frameBytes = static_cast<uint64_t>(sound.format.iBytesPerFrame);
    const uint64_t dataBytes = sound.format.iSize > 0 ? static_cast<uint64_t>(sound.format.iSize) : 0;
    std::vector<uint8_t> chunk(static_cast<size_t>(kChunkBytes - kChunkBytes % frameBytes));
    uint64_t frame = 0;
    // A read may end inside a frame (a pull stream returns what it has): the part frame moves
    // to the front of the chunk and waits for the rest. A stream that delivers nothing for a
    // while without saying it has ended is taken to have.
    size_t pending = 0;
    int stalls = 0;
    for (uint64_t left = dataBytes - dataBytes % frameBytes; left > 0 && stalls < 16;) {
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(left, chunk.size() - pending));
        uint32_t got = 0;
        ZelResult r = sound.stream->Read(chunk.data() + pending, want, &got);
        if (r < 0 && r != kResultEndOfStream) {
            reportFailure(l.o.input, r);
            return false;
        }
        const size_t bytes = pending + got;
        const size_t at = takeFrames(l, chunk.data(), bytes, static_cast<size_t>(frameBytes), frame, c);
        pending = bytes - at;
        std::memmove(chunk.data(), chunk.data() + at, pending);
        left -= got;
        stalls = got == 0 ? stalls + 1 : 0;
        if (r == kResultEndOfStream) break;
    }
    return true;
}

/// The anchors to draw: each placed one, with its label and a region's end.
std::vector<Anchor> plotAnchors(const zelhost::ImportedSound& sound) {
    std::vector<Anchor> anchors;
    for (const auto& a : sound.anchors) {
        std::vector<zelhost::DictionaryValue> values;
        if (zelhost::readDictionary(a.get(), values) < 0) continue;
        Anchor anchor;
        bool placed = false;
        for (const auto& v : values) {
            if (v.key == "Anchor_FrameStart" && v.type == kZelTypeInt32) {
                anchor.frame = v.i;
                placed = true;
            }
            if (v.key == "Anchor_Label" && v.type == kZelTypeString) anchor.label = v.text;
        }
        if (int64_t start = 0, end = 0; regionOf(a.get(), start, end)) anchor.end = end;
        if (placed) anchors.push_back(std::move(anchor));
    }

    return anchors;
}

/// The picture's head, and the loop and the regions as bands under the waveform. A sound with a
/// title is named by it, and shows it in the corner below the lanes, which anchor labels leave
/// free, cut short of the axis name in the middle.
void drawBands(std::ostringstream& svg, const Layout& l, const SoundFormat& f, const std::vector<Anchor>& anchors,
               const std::string& title) {
    const std::string shown = displayName(l.o.input);
    std::string corner = title;
    if (const auto room = static_cast<size_t>(std::max(kLeft + static_cast<int>(l.columns) / 2 - 50, 0) / 7);
        corner.size() > room) {
        size_t cut = room > 0 ? room - 1 : 0;
        while (cut > 0 && (static_cast<unsigned char>(corner[cut]) & 0xC0) == 0x80) --cut;
        corner = corner.substr(0, cut) + (cut > 0 ? "\xE2\x80\xA6" : "");
    }
    svg << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<svg xmlns='http://www.w3.org/2000/svg' width='" << l.o.width << "' height='" << l.o.height
        << "' viewBox='0 0 " << l.o.width << ' ' << l.o.height << "' shape-rendering='crispEdges'"
        << " font-family='DejaVu Sans, Verdana, sans-serif' font-size='11'>\n"
        << "<title>" << xmlText(title.empty() ? shown.substr(shown.find_last_of("/\\") + 1) : title) << "</title>\n"
        << "<rect width='100%' height='100%' fill='#ffffff'/>\n";
    if (!corner.empty())
        svg << "<text class='title' x='4' y='" << l.o.height - 6 << "' fill='#222222'>" << xmlText(corner)
            << "</text>\n";
    if (zelhost::hasLoop(f)) {
        const int x0 = l.columnOf(f.iLoopStartFrame);
        const int x1 = std::max(l.columnOf(f.iLoopEndFrame), x0 + 1);
        svg << "<rect class='loop' x='" << x0 << "' y='" << kTop << "' width='" << x1 - x0 << "' height='"
            << l.plotBottom - kTop << "' fill='#f5c65b'/>\n"
            << "<text x='" << x0 + 3 << "' y='" << l.plotBottom - 5 << "' fill='#8a6200'>loop</text>\n";
    }
    // A region is a band from its anchor's line to its end, under the waveform.
    for (const Anchor& a : anchors) {
        if (a.end < 0) continue;
        const int x0 = l.columnOf(a.frame);
        const int x1 = std::max(l.columnOf(a.end), x0 + 1);
        svg << "<rect class='region' x='" << x0 << "' y='" << kTop << "' width='" << x1 - x0 << "' height='"
            << l.plotBottom - kTop << "' fill='#d0202a' fill-opacity='0.12'/>\n";
    }
}

/// Each channel's lane: its middle line, its name and scale, and its waveform.
void drawLanes(std::ostringstream& svg, const Layout& l, const Columns& c) {
    for (size_t ch = 0; ch < l.channels; ++ch) {
        const double top = kTop + l.laneHeight * static_cast<double>(ch);
        const double middle = top + l.laneHeight / 2;
        const double half = l.laneHeight / 2 - 2;
        svg << "<line x1='" << kLeft << "' x2='" << kLeft + static_cast<int>(l.columns) << "' y1='" << num(middle)
            << "' y2='" << num(middle) << "' stroke='#c8c8c8'/>\n";
        // Which channel the lane is, and its scale: full scale at the lane's edges, 0 at its
        // middle line (the edges only where the lane is tall enough to keep them apart).
        svg << "<text class='channel' x='4' y='" << num(middle + 4) << "' fill='#1f5fa8'>"
            << channelName(ch, l.channels) << "</text>\n";
        const auto scale = [&svg](double y, const char* value) {
            svg << "<text class='scale' x='" << kLeft - 4 << "' y='" << num(y) << "' text-anchor='end' fill='#888888'>"
                << value << "</text>\n";
        };
        scale(middle + 4, "0");
        if (half >= 18) {
            scale(middle - half + 9, "+1");
            scale(middle + half - 1,
                  "\xE2\x88\x92"
                  "1");
        }
        svg << "<path class='wave' fill='none' stroke='#1f5fa8' stroke-width='1' d='";
        for (size_t x = 0; x < l.columns; ++x) {
            const size_t i = x * l.channels + ch;
            if (c.low[i] > c.high[i]) continue;  // no frame falls in this column
            // At least one pixel tall, so silence still shows as a line.
            const double y0 = middle - static_cast<double>(c.high[i]) * half;
            const double y1 = std::max(middle - static_cast<double>(c.low[i]) * half, y0 + 1);
            svg << 'M' << num(kLeft + static_cast<double>(x) + 0.5) << ' ' << num(y0) << 'V' << num(y1);
        }
        svg << "'/>\n";
    }
}

/// Each anchor's line and label.
void drawAnchors(std::ostringstream& svg, const Layout& l, const std::vector<Anchor>& anchors) {
    // Each anchor's line; its label on the first of two rows where it does not run into the
    // one before it, and left out (counted in the picture) where neither row has room.
    double rowEnd[2] = {-1e9, -1e9};
    size_t hidden = 0;
    for (const Anchor& a : anchors) {
        const int x = l.columnOf(a.frame);
        svg << "<line class='anchor' x1='" << num(x + 0.5) << "' x2='" << num(x + 0.5) << "' y1='" << kTop - 14
            << "' y2='" << l.plotBottom << "' stroke='#d0202a' stroke-width='1'/>\n";
        if (a.label.empty()) continue;
        const double width = labelWidth(a.label);
        // A label that would run past the right edge is drawn to the left of its line instead.
        const bool toTheLeft = static_cast<double>(x + 3) + width > l.o.width - 2;
        const double from = toTheLeft ? x - 2 - width : x + 3, to = toTheLeft ? x - 2 : x + 3 + width;
        int row = 0;
        while (row < 2 && from < rowEnd[row] + 4) ++row;
        if (row == 2) {
            ++hidden;
            continue;
        }
        rowEnd[row] = to;
        svg << "<text x='";
        if (toTheLeft)
            svg << x - 2 << "' text-anchor='end";
        else
            svg << x + 3;
        svg << "' y='" << kTop - 4 - 12 * row << "' fill='#d0202a'>" << xmlText(a.label) << "</text>\n";
    }
    if (hidden > 0)
        svg << "<text class='hidden' x='" << kLeft + static_cast<int>(l.columns) - 2 << "' y='" << kTop + 12
            << "' text-anchor='end' fill='#d0202a'>" << hidden << (hidden == 1 ? " label" : " labels")
            << " not shown, for room</text>\n";
}

/// The time axis, its ticks and their labels.
void drawTimeAxis(std::ostringstream& svg, const Layout& l) {
    // The time axis, in l.seconds.
    svg << "<line x1='" << kLeft << "' x2='" << kLeft + static_cast<int>(l.columns) << "' y1='"
        << num(l.plotBottom + 0.5) << "' y2='" << num(l.plotBottom + 0.5) << "' stroke='#444444'/>\n";
    // Past a minute the ticks read as a clock does: 1:30, not 90.
    const bool clock = l.seconds >= 60, hours = l.seconds >= 3600;
    const double step = clock ? clockStep(l.seconds, 10) : tickStep(l.seconds, 10);
    for (int k = 0; k * step <= l.seconds + step * 1e-9; ++k) {
        const double t = k * step;
        const double x = kLeft + t / l.seconds * static_cast<double>(l.columns);
        const std::string label = tickLabel(t, clock, hours);
        // Centred under its tick, unless that would take it past an edge of the picture.
        const double half = labelWidth(label) / 2;
        const char* anchor = x + half > l.o.width - 2 ? "end" : x - half < 2 ? "start" : "middle";
        svg << "<line x1='" << num(zel::floored(x) + 0.5) << "' x2='" << num(zel::floored(x) + 0.5) << "' y1='"
            << l.plotBottom << "' y2='" << l.plotBottom + 5 << "' stroke='#444444'/>\n"
            << "<text x='" << num(x) << "' y='" << l.plotBottom + 17 << "' text-anchor='" << anchor
            << "' fill='#444444'>" << label << "</text>\n";
    }
    svg << "<text x='" << kLeft + static_cast<int>(l.columns) / 2 << "' y='" << l.o.height - 6
        << "' text-anchor='middle' fill='#444444'>time ("
        << (hours   ? "h:mm:ss"
            : clock ? "m:ss"
                    : "s")
        << ")</text>\n"
        << "</svg>\n";
}

/// Writes the picture to OUT as a conversion writes a sound.
int writePicture(const PlotOptions& o, const std::string& text) {
    // As a conversion does: written beside OUT under a temporary name, renamed when whole (or
    // copied through to a device, a FIFO or standard output).
    Output out;
    std::string error;
    if (!out.prepare(o.output, error, false)) {
        reportError(error);
        return kExitFailure;
    }
    if (sameFile(o.input, o.output)) {
        reportError(o.output + ": not written: it is the input " + o.input);
        return kExitFailure;
    }
    const std::string& temporary = out.temporary();
    removeStaleTemporaries(temporary);
    TemporaryGuard guard(temporary);
    zelhost::removeFile(temporary);
    errno = 0;
    std::FILE* file = zelhost::openFile(temporary, "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    if (!written) {
        const std::string why = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
        out.discard();
        reportError(o.output + ": cannot write the picture" + why);
        return kExitFailure;
    }
    if (!out.commit(false, error)) {
        reportError(error);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runPlot(const ModuleOptions& modules, const PlotOptions& o) {
    if (!plotNameUsable(o)) return kExitUsage;
    if (!inputReadable(o.input)) return kExitFailure;
    zelhost::Host host;
    if (!openSession(host, modules, true)) return kExitFailure;
    SoundFile input;
    if (ZelResult r = importSound(host, o.input, zelhost::ImportMode::Decode, input); r < 0) {
        reportImportFailure(o.input, r);
        return kExitFailure;
    }
    const SoundFormat& f = input.sound.format;
    if (!plottable(o, f)) return kExitFailure;
    const uint64_t dataBytes = f.iSize > 0 ? static_cast<uint64_t>(f.iSize) : 0;
    const Layout layout(o, static_cast<size_t>(f.iNumChannels),
                        std::max<uint64_t>(dataBytes / static_cast<uint64_t>(f.iBytesPerFrame), 1), f.iFrameRate);
    Columns columns(layout.columns, layout.channels);
    if (!scanSamples(layout, input.sound, columns)) return kExitFailure;
    const std::vector<Anchor> anchors = plotAnchors(input.sound);
    std::ostringstream svg;
    drawBands(svg, layout, f, anchors, soundTitle(input.sound.data.get()));
    drawLanes(svg, layout, columns);
    drawAnchors(svg, layout, anchors);
    drawTimeAxis(svg, layout);
    return writePicture(o, svg.str());
}

}  // namespace zelsound
