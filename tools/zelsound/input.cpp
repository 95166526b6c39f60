#include "tools/zelsound/input.h"

#include <cstdio>
#include <limits>
#include <memory>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "host/utf8.h"
#else
#include <unistd.h>
#endif

#include "host/names.h"
#include "host/streams.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {

namespace {

std::string g_spooled;
std::string g_spooledName;  ///< what it is a copy of: "-" or a FIFO's name
/// Removes the copy of the input on a signal, for as long as the copy is there.
std::unique_ptr<TemporaryGuard> g_spoolGuard;

/// The most of a stream that is copied: what the file streams can read of a regular file.
constexpr uint64_t kMostInputBytes = std::numeric_limits<uint32_t>::max();

/// Reads up to `count` bytes of `from` into `to`; fewer only at its end or on an error.
size_t readInput(std::FILE* from, uint8_t* to, size_t count) {
    size_t got = 0;
    for (size_t n; got < count && (n = std::fread(to + got, 1, count - got, from)) > 0;) got += n;
    return got;
}

/// How messages name the stream: "standard input" or the FIFO's name.
std::string streamText(const std::string& name) { return name == kStandardStream ? "standard input" : name; }

/// Copies all of `from` (after the `head` bytes already read into `buffer`) into `path`, up to
/// kMostInputBytes. False with `error` set when it cannot be read or kept.
bool keepStream(std::FILE* from, const std::string& name, uint8_t* buffer, size_t bufferBytes, size_t head,
                const std::string& path, std::string& error) {
    std::FILE* out = zelhost::openFile(path, "wb");
    if (!out) {
        error = "cannot write " + path + ": " + systemMessage();
        return false;
    }
    // The copy stops at what a file on disk may hold, so that a stream and the same file give
    // one answer. It does not stop where the header says the file ends: the readers go on past
    // a form size that ends too early, as some writers leave it.
    uint64_t kept = head;
    bool ok = std::fwrite(buffer, 1, head, out) == head;
    while (ok && kept < kMostInputBytes && head == zelhost::kContentHeadBytes) {
        const size_t n =
            readInput(from, buffer, static_cast<size_t>(std::min<uint64_t>(bufferBytes, kMostInputBytes - kept)));
        if (n == 0) break;
        ok = std::fwrite(buffer, 1, n, out) == n;
        kept += n;
        if (interrupted()) break;
    }
    if (ok && std::ferror(from)) {
        ok = false;
        error = streamText(name) + ": reading failed: " + systemMessage();
    } else if (!ok) {
        error = streamText(name) + ": cannot keep it in " + path + ": " + systemMessage();
    } else if (kept == kMostInputBytes && readInput(from, buffer, 1) == 1) {
        ok = false;
        error = name + ": " + streamText(name) + " goes past " + std::to_string(kMostInputBytes) +
                " bytes (4 GiB), more than zelsound reads of a sound file; it is not read further";
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = streamText(name) + ": cannot keep it in " + path + ": " + systemMessage();
    }
    return ok;
}

}  // namespace

bool isStream(const std::string& name) {
    if (name == kStandardStream) return true;
    const zelhost::FileFacts facts = zelhost::fileFacts(name);
    return facts.kind == zelhost::FileKind::Other && facts.what == "a FIFO";
}

std::string spoolInput(const std::string& name, std::string& error) {
    if (!g_spooled.empty()) {
        if (name == g_spooledName) return g_spooled;
        error = name + ": only one stream (standard input or a FIFO) is read in a run; " + g_spooledName +
                " is read already";
        return {};
    }
    std::FILE* from = stdin;
    if (name == kStandardStream) {
#if defined(_WIN32)
        (void)_setmode(0, _O_BINARY);
#endif
    } else if (!(from = zelhost::openFile(name, "rb"))) {
        error = name + ": cannot read: " + systemMessage();
        return {};
    }
    // What is not a sound file is refused from its first bytes, before anything is kept.
    static uint8_t buffer[64 * 1024];
    const size_t headBytes = readInput(from, buffer, zelhost::kContentHeadBytes);
    std::string path;
    if (std::ferror(from)) {
        error = streamText(name) + ": reading failed: " + systemMessage();
    } else if (zelIsNull(zelhost::agentForContent(buffer, headBytes))) {
        error = refusalLine(name, kResultBadSoundFile, {unknownContentText(headBytes), false});
    } else {
        path = systemTemporary("-in");
        removeStaleTemporaries(path);
        zelhost::removeFile(path);
        if (zelhost::createNewFile(path, error)) {
            g_spooled = path;
            g_spooledName = name;
            g_spoolGuard = std::make_unique<TemporaryGuard>(path);
            if (!keepStream(from, name, buffer, sizeof(buffer), headBytes, path, error)) {
                removeSpooledInput();
                path.clear();
            }
        } else {
            path.clear();
        }
    }
    if (from != stdin) (void)std::fclose(from);  // opened for reading only
    if (interrupted()) {
        removeSpooledInput();
        endInterrupted();
    }
    return path;
}

std::string displayName(const std::string& path) {
    if (std::string shown = resourceShownName(path); !shown.empty()) return shown;
    return !g_spooled.empty() && path == g_spooled ? g_spooledName : path;
}

std::string withDisplayNames(std::string text) {
    text = withResourceNames(std::move(text));
    if (g_spooled.empty()) return text;
    for (size_t at = 0; (at = text.find(g_spooled, at)) != std::string::npos; at += g_spooledName.size())
        text.replace(at, g_spooled.size(), g_spooledName);
    return text;
}

void removeSpooledInput() {
    if (g_spooled.empty()) return;
    zelhost::removeFile(g_spooled);
    g_spooled.clear();
    g_spooledName.clear();
    g_spoolGuard.reset();
}

std::string inputProblem(const std::string& path) {
    const zelhost::FileFacts facts = zelhost::fileFacts(path);
    if (facts.kind == zelhost::FileKind::Missing) return "no such file";
    if (facts.kind != zelhost::FileKind::Regular) return facts.what + ", not a sound file";
        // Said as what it is, before any reader calls it an input/output error.
#if defined(_WIN32)
    const bool readable = _waccess(zelhost::widen(path).c_str(), 4) == 0;
#else
    const bool readable = access(path.c_str(), R_OK) == 0;
#endif
    if (!readable) return "cannot read it: Permission denied";
    // The streams' sizes and positions are 32-bit; a larger file would be read with its size
    // taken modulo 2^32.
    if (facts.size > std::numeric_limits<uint32_t>::max())
        return std::to_string(facts.size) + " bytes; files of more than " +
               std::to_string(std::numeric_limits<uint32_t>::max()) + " bytes (4 GiB) cannot be read";
    return {};
}

bool inputReadable(const std::string& path) {
    const std::string problem = inputProblem(path);
    if (problem.empty()) return true;
    reportError(path + ": " + problem);
    return false;
}

ZelResult recogniseFile(const std::string& path, SoundFile& file) {
    return zelhost::agentForFile(path, file.agent, &file.head);
}

ZelResult importRecognised(zelhost::Host& host, const std::string& path, zelhost::ImportMode mode, SoundFile& file) {
    return zelhost::importFile(host, path, file.agent, mode, file.sound);
}

ZelResult importSound(zelhost::Host& host, const std::string& path, zelhost::ImportMode mode, SoundFile& file) {
    if (ZelResult r = recogniseFile(path, file); r < 0) return r;
    return importRecognised(host, path, mode, file);
}

bool spoolStandardInput(std::vector<std::string>& files) {
    for (std::string& file : files) {
        if (!isStream(file)) continue;
        std::string error;
        file = spoolInput(file, error);
        if (file.empty()) {
            reportError(error);
            return false;
        }
    }
    return true;
}

}  // namespace zelsound
