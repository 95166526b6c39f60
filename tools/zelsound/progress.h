// How far long work has come: a status line on a terminal, or lines a batch's parent reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelsound {

bool stderrIsTerminal();
/// The width of the terminal stderr shows on: what the terminal says, else COLUMNS, else 80.
size_t terminalColumns();

/// "12.3 MB", "640 kB", "512 bytes": decimal units, as file managers show sizes.
std::string byteText(uint64_t bytes);
/// "8 s", "2 min 05 s", "1 h 02 min".
std::string durationText(double seconds);
/// The time left when `fraction` of the work took `elapsed` seconds; negative while no fair
/// guess can be made (under a second in, or nothing done yet).
double secondsLeft(double fraction, double elapsed);

/// One line on stderr that is drawn over in place, cut to the terminal's width (asked before
/// each redraw) so it never wraps, with the cursor left at its start.
class StatusLine {
public:
    StatusLine() = default;
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    StatusLine(StatusLine&&) = delete;
    StatusLine& operator=(StatusLine&&) = delete;

    void draw(const std::string& line);
    /// Leaves the line empty with the cursor at its start, for other output or the end.
    void clear();
    /// Leaves what is drawn as it is: a line that stays, ended by its owner.
    void forget() { shown_ = 0; }
    /// The bytes that draw `line` over what is drawn now, at the terminal's present width.
    std::string over(const std::string& line) const;

private:
    size_t shown_ = 0;
};

/// Where a conversion's progress goes.
enum class ProgressTo {
    Nowhere,
    Terminal,  ///< the status line: percent, bytes and time left
    Lines,     ///< "progress WRITTEN EXPECTED" lines in the report pipe of the batch that started it
};

/// Counts the bytes a conversion writes against the size its record promised, and shows it at
/// most four times a second.
class Progress {
public:
    Progress(const std::string& name, uint64_t expected, ProgressTo to);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    Progress(Progress&&) = delete;
    Progress& operator=(Progress&&) = delete;

    void add(uint32_t bytes);
    /// Takes the status line away (or reports the end to the batch); later adds show nothing.
    void finish();
    /// Leaves the status line on the terminal ending in "stopped", for a run a signal ends.
    void stop();

private:
    void show();
    /// The status line, ending in "stopped" when `stopped`.
    std::string lineText(bool stopped) const;

    std::string name_;
    uint64_t expected_;
    ProgressTo to_;
    uint64_t written_ = 0;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = start_;
    StatusLine line_;
};

/// The part of `path` after its last separator, shortened to its last `most` characters (with
/// "..." before them, counted among them) so a status line fits on one terminal row.
std::string shownName(const std::string& path, size_t most);

}  // namespace zelsound
