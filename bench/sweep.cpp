// The sine sweep of the resampling benchmark, and its measurement.
//
//   zelsound-sweep make OUT.wav RATE SECONDS [CHANNELS]
//       a 16-bit sweep at half full scale from 0 Hz up to RATE/2, linear in frequency
//   zelsound-sweep measure IN.wav OUT.wav
//       IN is the sweep as made, OUT the sweep at another rate: prints the passband (the
//       frequencies at which the sweep's level has fallen by 0.1 dB and by 3 dB, as a share of
//       the lower Nyquist frequency), the aliasing (the strongest component while the sweep is
//       above the output's Nyquist frequency, where nothing should come out), the other
//       products (the strongest component away from the sweep while it is in the passband:
//       images, distortion) and the floor of the measurement itself (the same on IN).
//
// Levels are in dB against the sweep's own level at the same moment of IN. The spectra are
// taken over windows of 93 ms (2048 frames at 22050 Hz) with a Kaiser window whose side lobes
// lie far below what 16-bit samples can show, so the floor is the samples', not the window's.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Sound {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<double> left;  ///< the first channel, in -1..1
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v |= static_cast<uint32_t>(b[at + static_cast<size_t>(k)]) << (8 * k);
    return v;
}

bool readWave(const std::string& path, Sound& s) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12) return false;
    uint32_t bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 4));
        const uint32_t size = le(b, at + 4, 4);
        if (id == "fmt " && at + 24 <= b.size()) {
            s.channels = le(b, at + 10, 2);
            s.rate = le(b, at + 12, 4);
            bits = le(b, at + 22, 2);
        }
        if (id == "data" && bits == 16 && s.channels > 0) {
            const size_t frames = std::min<size_t>(size, b.size() - at - 8) / (2 * s.channels);
            s.left.resize(frames);
            for (size_t i = 0; i < frames; ++i)
                s.left[i] = static_cast<int16_t>(le(b, at + 8 + i * 2 * s.channels, 2)) / 32768.0;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

int make(const std::string& path, uint32_t rate, double seconds, uint32_t channels) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    const double top = rate / 2.0;
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const uint32_t dataBytes = frames * channels * 2;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Frequency top * t / seconds: the phase is its integral.
        const double v = 0.5 * std::sin(2 * kPi * top * t * t / (2 * seconds));
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0)));
        for (uint32_t c = 0; c < channels; ++c) put(s, 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

/// Amplitude spectra of `s` over windows centred on `centres` (seconds): a sinusoid of
/// amplitude A shows as A at its bin.
struct Spectra {
    size_t size = 0;
    double binHz = 0;
    std::vector<std::vector<double>> frames;
};

Spectra spectra(const Sound& s, const std::vector<double>& centres) {
    Spectra out;
    out.size = 2048;
    while (out.size * 22050 < 2048 * static_cast<size_t>(s.rate)) out.size *= 2;
    out.binHz = static_cast<double>(s.rate) / static_cast<double>(out.size);
    std::vector<double> window(out.size);
    double sum = 0;
    const double beta = 20;
    for (size_t i = 0; i < out.size; ++i) {
        const double r = 2.0 * static_cast<double>(i) / static_cast<double>(out.size - 1) - 1;
        window[i] = besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
        sum += window[i];
    }
    for (double centre : centres) {
        const auto first = static_cast<int64_t>(std::lround(centre * s.rate)) - static_cast<int64_t>(out.size / 2);
        std::vector<std::complex<double>> a(out.size);
        for (size_t i = 0; i < out.size; ++i) {
            const int64_t at = first + static_cast<int64_t>(i);
            const double v = at >= 0 && at < static_cast<int64_t>(s.left.size()) ? s.left[static_cast<size_t>(at)] : 0;
            a[i] = v * window[i];
        }
        fft(a);
        std::vector<double> magnitude(out.size / 2 + 1);
        for (size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = 2 * std::abs(a[k]) / sum;
        out.frames.push_back(std::move(magnitude));
    }
    return out;
}

double dB(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

int measure(const std::string& inPath, const std::string& outPath) {
    Sound in, out;
    if (!readWave(inPath, in) || !readWave(outPath, out)) {
        std::fprintf(stderr, "zelsound-sweep: cannot read the 16-bit WAVE files\n");
        return 1;
    }
    const double seconds = static_cast<double>(in.left.size()) / in.rate;
    const double topIn = in.rate / 2.0, nyquistOut = out.rate / 2.0, band = std::min(topIn, nyquistOut);
    std::vector<double> centres;
    for (double t = 0.5; t < seconds - 0.5; t += 0.02) centres.push_back(t);
    const Spectra si = spectra(in, centres), so = spectra(out, centres);
    // The sweep moves while a window looks at it; a window of 93 ms sees it spread over this
    // many hertz, and the Kaiser window's main lobe adds its own width.
    const double smearHz = topIn / seconds * 2048.0 / 22050.0;
    const double guardHz = smearHz / 2 + 8 * so.binHz;

    double pass01 = -1, pass3 = -1, aliasing = -400, products = -400, floor = -400;
    for (size_t f = 0; f < centres.size(); ++f) {
        const double hz = topIn * centres[f] / seconds;
        auto peakNear = [&](const Spectra& sp, double at, double guard, bool inside) {
            double peak = 0;
            for (size_t k = 2; k < sp.frames[f].size(); ++k) {
                const bool near = std::abs(static_cast<double>(k) * sp.binHz - at) <= guard;
                if (near == inside) peak = std::max(peak, sp.frames[f][k]);
            }
            return peak;
        };
        const double reference = peakNear(si, hz, guardHz, true);
        if (reference <= 0 || hz < 100) continue;
        if (hz < nyquistOut - guardHz) {
            const double level = dB(peakNear(so, hz, guardHz, true) / reference);
            if (hz < band - guardHz) {
                if (pass01 < 0 && level < -0.1) pass01 = hz;
                if (pass3 < 0 && level < -3) pass3 = hz;
            }
            products = std::max(products, dB(peakNear(so, hz, guardHz, false) / reference));
            floor = std::max(floor, dB(peakNear(si, hz, guardHz, false) / reference));
        } else if (hz > nyquistOut + guardHz) {
            aliasing = std::max(aliasing, dB(peakNear(so, -1e9, 0, false) / reference));
        }
    }
    // A level that never falls that far within the band measured is shown as "none".
    auto share = [band](double hz) {
        char text[32];
        (void)std::snprintf(text, sizeof(text), hz < 0 ? "none" : "%.1f%%", 100.0 * hz / band);
        return std::string(text);
    };
    std::printf("%u Hz to %u Hz: passband -0.1 dB at %s, -3 dB at %s of %.0f Hz; ", in.rate, out.rate,
                share(pass01).c_str(), share(pass3).c_str(), band);
    if (aliasing > -400)
        std::printf("aliasing %.1f dB; ", aliasing);
    else
        std::printf("aliasing n/a; ");
    std::printf("other products %.1f dB; floor %.1f dB\n", products, floor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() >= 4 && a[0] == "make")
        return make(a[1], static_cast<uint32_t>(std::stoul(a[2])), std::stod(a[3]),
                    a.size() > 4 ? static_cast<uint32_t>(std::stoul(a[4])) : 1);
    if (a.size() == 3 && a[0] == "measure") return measure(a[1], a[2]);
    std::fprintf(stderr, "usage: zelsound-sweep make OUT.wav RATE SECONDS [CHANNELS] | measure IN.wav OUT.wav\n");
    return 2;
}
