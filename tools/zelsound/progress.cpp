#include "tools/zelsound/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelsound {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

std::string byteText(uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        (void)std::snprintf(text, sizeof(text), "%u bytes", static_cast<unsigned>(bytes));
    } else if (bytes < 1000ull * 1000) {
        (void)std::snprintf(text, sizeof(text), "%.0f kB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1000ull * 1000 * 1000) {
        (void)std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        (void)std::snprintf(text, sizeof(text), "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

std::string durationText(double seconds) {
    const long long whole = std::llround(std::max(seconds, 0.0));
    char text[48];
    if (whole < 60)
        (void)std::snprintf(text, sizeof(text), "%lld s", whole);
    else if (whole < 3600)
        (void)std::snprintf(text, sizeof(text), "%lld min %02lld s", whole / 60, whole % 60);
    else
        (void)std::snprintf(text, sizeof(text), "%lld h %02lld min", whole / 3600, whole / 60 % 60);
    return text;
}

double secondsLeft(double fraction, double elapsed) {
    if (elapsed < 1.0 || fraction <= 0.0) return -1.0;
    return elapsed * (1.0 - std::min(fraction, 1.0)) / fraction;
}

std::string shownName(const std::string& path, size_t most) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > most && most > 3) name = "..." + name.substr(name.size() - (most - 3));
    return name;
}

void StatusLine::draw(const std::string& text) {
    // Spaces over what is left of a longer line before; no escape sequences.
    const size_t pad = shown_ > text.size() ? shown_ - text.size() : 0;
    (void)std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
    if (pad > 0) (void)std::fprintf(stderr, "\r%s", text.c_str());
    (void)std::fflush(stderr);
    shown_ = text.size();
}

void StatusLine::clear() {
    if (shown_ == 0) return;
    (void)std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    (void)std::fflush(stderr);
    shown_ = 0;
}

Progress::Progress(const std::string& name, uint64_t expected, ProgressTo to)
    : name_(shownName(name)), expected_(expected), to_(to) {
    // Shown at once, so that even a short conversion says what it is doing while it runs.
    show();
}

Progress::~Progress() { finish(); }

void Progress::finish() {
    if (to_ == ProgressTo::Lines) {
        written_ = std::max(written_, expected_);
        show();
    }
    line_.clear();
    to_ = ProgressTo::Nowhere;
}

void Progress::add(uint32_t bytes) {
    written_ += bytes;
    if (to_ == ProgressTo::Nowhere) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kRedrawEvery) return;
    last_ = now;
    show();
}

void Progress::show() {
    if (to_ == ProgressTo::Lines) {
        (void)std::printf("progress %llu %llu\n", static_cast<unsigned long long>(written_),
                          static_cast<unsigned long long>(expected_));
        (void)std::fflush(stdout);
        return;
    }
    if (to_ != ProgressTo::Terminal) return;
    // The headers come on top of the sample data the record promised: never past 100%.
    const uint64_t done = std::min(written_, expected_);
    const double fraction = expected_ > 0 ? static_cast<double>(done) / static_cast<double>(expected_) : 0.0;
    std::string text = "zelsound: " + name_ + ": " + std::to_string(static_cast<int>(fraction * 100.0)) + "%, " +
                       byteText(done) + " of " + byteText(expected_);
    if (const double left = secondsLeft(fraction, secondsSince(start_)); left >= 0)
        text += ", " + durationText(left) + " left";
    line_.draw(text);
}

}  // namespace zelsound
