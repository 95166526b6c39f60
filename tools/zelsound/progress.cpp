#include "tools/zelsound/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "core/zelcore/rounding.h"
#include "tools/zelsound/children.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

/// Characters of UTF-8 text: every byte but a continuation byte starts one.
size_t characterCount(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// The first `most` characters of `text`, cut between characters.
std::string firstCharacters(const std::string& text, size_t most) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == most) return text.substr(0, i);
    }
    return text;
}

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

size_t terminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen) != 0 &&
        screen.srWindow.Right > screen.srWindow.Left)
        return static_cast<size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    // Where the terminal does not say (a serial line, a pseudo-terminal nobody sized), the
    // shell's COLUMNS may.
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long n = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && n > 0 && n < 10000) return static_cast<size_t>(n);
    }
    return 80;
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
    const long long whole = zel::roundedToInteger(std::max(seconds, 0.0));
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
    const size_t characters = characterCount(name);
    if (characters <= most || most <= 3) return name;
    // The end of a name tells files apart more often than its start ("take-12.wav").
    // Back from the end over the characters kept; `at` ends on the first one's first byte.
    size_t keep = most - 3, at = name.size();
    while (keep > 0 && at > 0)
        if ((static_cast<unsigned char>(name[--at]) & 0xC0) != 0x80) --keep;
    return "..." + name.substr(at);
}

namespace {

/// Whether the terminal stderr shows on takes the erase sequence; a dumb one (an editor's shell
/// buffer) and the Windows console are given spaces instead.
bool terminalErases() {
#if defined(_WIN32)
    return false;
#else
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
#endif
}

}  // namespace

std::string StatusLine::over(const std::string& line) const {
    // A line as wide as the terminal wraps on some terminals, and a wrapped line cannot be
    // drawn over: the last column stays free. The width is asked anew each time, so that a
    // narrowed terminal gets a line that fits it.
    const size_t columns = terminalColumns();
    const size_t room = columns > 1 ? columns - 1 : 1;
    const std::string text = firstCharacters(line, room);
    // The cursor is left at the line's start. A terminal that narrows rewraps the line drawn
    // before into several rows below that start, where erasing to the end of the screen reaches
    // them all; nothing else is ever drawn below the status line.
    if (terminalErases()) return "\r\x1b[J" + text + "\r";
    // Spaces over what is left of a longer line before, never past the row's end.
    const size_t width = characterCount(text);
    const size_t wiped = std::min(shown_, room);
    return "\r" + text + std::string(wiped > width ? wiped - width : 0, ' ') + "\r";
}

void StatusLine::draw(const std::string& line) {
    (void)std::fputs(over(line).c_str(), stderr);
    (void)std::fflush(stderr);
    shown_ = characterCount(firstCharacters(line, std::max<size_t>(terminalColumns(), 2) - 1));
}

void StatusLine::clear() {
    if (shown_ == 0) return;
    (void)std::fputs(over("").c_str(), stderr);
    (void)std::fflush(stderr);
    shown_ = 0;
}

Progress::Progress(const std::string& name, uint64_t expected, ProgressTo to)
    : name_(shownName(displayName(name), std::string::npos)), expected_(expected), to_(to) {
    // Shown at once, so that even a short conversion says what it is doing while it runs.
    show();
}

Progress::~Progress() { finish(); }

void Progress::finish() {
    setStopLine("");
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
        // Into the batch's report pipe, never stdout: there a file name could pass for one.
        (void)report("progress " + std::to_string(written_) + " " + std::to_string(expected_) + "\n");
        return;
    }
    if (to_ != ProgressTo::Terminal) return;
    const std::string text = lineText(stopped_);
    line_.draw(text);
    // What a signal that ends the run leaves on the terminal: this line, over what is drawn,
    // with its word.
    if (!stopped_) setStopLine(line_.over(lineText(true)) + "\n");
}

std::string Progress::lineText(bool stopped) const {
    // The headers come on top of the sample data the record promised: never past 100%.
    const uint64_t done = std::min(written_, expected_);
    const double fraction = expected_ > 0 ? static_cast<double>(done) / static_cast<double>(expected_) : 0.0;
    // Whole parts, the least needed last: a narrow terminal loses the time left, then the
    // bytes, never half a word.
    std::vector<std::string> parts = {": " + std::to_string(static_cast<int>(fraction * 100.0)) + "%",
                                      ", " + byteText(done) + " of " + byteText(expected_)};
    if (const double left = secondsLeft(fraction, secondsSince(start_)); left >= 0)
        parts.push_back(", " + durationText(left) + " left");
    if (stopped) parts.emplace_back(", stopped");
    // The name gives way to the figures, down to a few characters of its end.
    const std::string prefix = "zelsound: ";
    const size_t columns = terminalColumns();
    const size_t room = columns > 1 ? columns - 1 : 1;  // the last column stays free
    constexpr size_t kLeastName = 12;
    const auto width = [&parts]() {
        size_t n = 0;
        for (const std::string& p : parts) n += p.size();
        return n;
    };
    // "stopped" is the one part that stays whatever the width.
    const size_t kept = stopped ? 2 : 1;
    while (parts.size() > kept && prefix.size() + kLeastName + width() > room)
        parts.erase(parts.end() - static_cast<std::ptrdiff_t>(kept));
    const size_t nameRoom = room > prefix.size() + width() ? room - prefix.size() - width() : kLeastName;
    std::string text = prefix + shownName(name_, std::max(nameRoom, kLeastName));
    for (const std::string& p : parts) text += p;
    return text;
}

void Progress::stop() {
    if (to_ != ProgressTo::Terminal) return;
    // The line stays, with the word that the run was stopped, and the shell's prompt below it.
    stopped_ = true;
    setStopLine("");
    show();
    (void)std::fputc('\n', stderr);
    (void)std::fflush(stderr);
    line_.forget();
    to_ = ProgressTo::Nowhere;
}

}  // namespace zelsound
