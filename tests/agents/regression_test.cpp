// Malformed files kept as real bytes in tests/regression, each imported through the module in
// every data form and held to the exact result listed for it in tests/regression/expected.txt.
// A new finding is one file in that folder and one line in that table.
#include <cstdio>
#include <sstream>

#include "host/module_loader.h"
#include "host/streams.h"
#include "host/transfer.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using zelhost::ImportMode;

/// The folder: $ZEL_REGRESSION_DIR, else the one the build names. A relative name is taken
/// beside the test program, where the Windows build copies the folder: a Windows program
/// under Wine need not see the source tree's path as the build machine spells it.
std::string regressionDir() {
    if (const char* env = std::getenv("ZEL_REGRESSION_DIR"); env && *env) return env;
    const std::string dir = ZEL_REGRESSION_DIR;
    if (!dir.empty() && (dir[0] == '/' || dir.find(':') != std::string::npos)) return dir;
    return zelhost::programDirectory() + "/" + dir;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    std::FILE* f = zelhost::openFile(path, "rb");
    if (!f) return out;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) out.insert(out.end(), buf, buf + n);
    (void)std::fclose(f);
    return out;
}

/// "BadSoundFile" for kResultBadSoundFile; the table spells codes without the prefix.
bool parseResult(const std::string& name, ZelResult& out) {
    for (const ZelResultInfo& e : kZelResultTable) {
        if (std::string(e.name) == "kResult" + name) {
            out = e.code;
            return true;
        }
    }
    return false;
}

std::string shortName(ZelResult r) {
    const char* name = zelResultName(r);
    if (!name) return zelhost::resultText(r);
    const std::string s = name;
    return s.rfind("kResult", 0) == 0 ? s.substr(7) : s;
}

/// One line of the table: `file[:cut] plain whole decode [figure=value ...] [# note]`.
/// A cut keeps the file's first bytes only, so that one committed file stands for each of its
/// truncations. The figures are checked when they are listed: size and frames of the plain
/// form's record, decoded (bytes read from the decoded form's stream) and end (the code that
/// ended that read), with fault (the first failed read before that end; none unless listed).
/// `failing` marks a case the module gets wrong today: the line keeps the result it should
/// give, the test reports the difference without failing, and fails once the case passes so
/// that the mark goes.
struct Case {
    std::string file;
    long cut = -1;
    ZelResult expected[3] = {};
    std::vector<std::pair<std::string, int64_t>> figures;
    std::string endName, faultName = "Ok";
    bool failing = false;  ///< a known fault of the module: the line holds the sound result
    int line = 0;
};

std::vector<Case> readTable(const std::string& path, std::string& error) {
    std::vector<Case> cases;
    const std::vector<uint8_t> table = readFile(path);
    std::istringstream in(std::string(table.begin(), table.end()));
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        Case c;
        c.line = line;
        if (!(words >> c.file)) continue;
        if (const size_t colon = c.file.find(':'); colon != std::string::npos) {
            c.cut = std::stol(c.file.substr(colon + 1));
            c.file.resize(colon);
        }
        for (ZelResult& r : c.expected) {
            std::string name;
            if (!(words >> name) || !parseResult(name, r)) {
                error = path + ":" + std::to_string(line) + ": three result names expected";
                return {};
            }
        }
        for (std::string figure; words >> figure;) {
            if (figure == "failing") {
                c.failing = true;
                continue;
            }
            const size_t eq = figure.find('=');
            if (eq == std::string::npos) {
                error = path + ":" + std::to_string(line) + ": figure=value expected, not " + figure;
                return {};
            }
            const std::string key = figure.substr(0, eq), value = figure.substr(eq + 1);
            if (key == "end") {
                c.endName = value;
            } else if (key == "fault") {
                c.faultName = value;
            } else {
                c.figures.emplace_back(key, std::stoll(value));
            }
        }
        cases.push_back(c);
    }
    return cases;
}

/// What one import gave, in the table's terms.
struct Outcome {
    ZelResult result[3] = {};
    int32_t size = 0, frames = 0, wholeSize = 0;
    int64_t decoded = 0;
    ZelResult fault = kResultOk;  ///< the first failed read of the decoded form, if any
    ZelResult end = kResultOk;
};

class RegressionTest : public ModuleTest {
protected:
    void expectNothingLive(const Case& c, const char* mode) {
        const zelhost::LiveCounts& n = host->counts();
        EXPECT_EQ(n.allocations, 0) << c.file << " " << mode << ": allocations left";
        EXPECT_EQ(n.handles, 0) << c.file << " " << mode << ": handles left";
        EXPECT_EQ(n.instances, 0) << c.file << " " << mode << ": instances left";
        EXPECT_EQ(n.objects, baselineObjects) << c.file << " " << mode << ": host objects left";
    }

    /// Whole files are imported from their file, cut ones from memory.
    ZelResult importOnce(const Case& c, const std::string& path, const std::vector<uint8_t>& bytes, ImportMode mode,
                         zelhost::ImportedSound& sound) {
        const ZelId agent = zelhost::agentForExtension(path);
        if (c.cut < 0) return zelhost::importFile(*host, path, agent, mode, sound);
        auto stream = host->newMemoryStream(bytes);
        if (ZelResult r = stream->Open(zelhost::kModeRead, 0); r < 0) return r;
        return zelhost::importStream(*host, stream.get(), agent, mode, sound);
    }

    Outcome run(const Case& c, const std::string& path, const std::vector<uint8_t>& bytes) {
        Outcome o;
        const ImportMode modes[3] = {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode};
        const char* names[3] = {"plain", "whole", "decode"};
        for (int m = 0; m < 3; ++m) {
            {
                zelhost::ImportedSound sound;
                o.result[m] = importOnce(c, path, bytes, modes[m], sound);
                if (o.result[m] >= 0 && m == 0) {
                    o.size = sound.format.iSize;
                    o.frames = sound.format.iNumFrames;
                }
                if (o.result[m] >= 0 && m == 1) o.wholeSize = sound.format.iSize;
                if (o.result[m] >= 0 && m == 2) {
                    // Decoding happens as the stream is read: malformed codec data shows here. A
                    // failed read reports its block once and reading goes on after it, so the
                    // first failure and the end are both kept. The bound only stops a stream that
                    // never ends; no case comes near it.
                    uint8_t buf[77];
                    for (int reads = 0; reads < 100000; ++reads) {
                        uint32_t n = 0;
                        o.end = sound.stream->Read(buf, sizeof(buf), &n);
                        o.decoded += n;
                        if (o.end < 0 && o.end != kResultEndOfStream && o.fault == kResultOk) o.fault = o.end;
                        if (o.end == kResultEndOfStream || (o.end >= 0 && n == 0)) break;
                    }
                }
            }
            expectNothingLive(c, names[m]);
        }
        return o;
    }
};

TEST_F(RegressionTest, EveryFileGivesItsListedResult) {
    const std::string dir = regressionDir();
    std::string error;
    const std::vector<Case> cases = readTable(dir + "/expected.txt", error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(cases.size(), 50u) << "table not found or short in " << dir;
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        SCOPED_TRACE("expected.txt:" + std::to_string(c.line) + " " + c.file +
                     (c.cut >= 0 ? ":" + std::to_string(c.cut) : ""));
        std::vector<uint8_t> bytes = readFile(path);
        ASSERT_FALSE(bytes.empty()) << path;
        if (c.cut >= 0) {
            ASSERT_LE(static_cast<size_t>(c.cut), bytes.size());
            bytes.resize(static_cast<size_t>(c.cut));
        }
        const Outcome o = run(c, path, bytes);
        std::vector<std::string> wrong;
        const char* names[3] = {"plain", "whole", "decode"};
        for (int m = 0; m < 3; ++m) {
            if (o.result[m] != c.expected[m])
                wrong.push_back(std::string(names[m]) + " form " + shortName(o.result[m]));
        }
        // The whole file arrives as it is stored, however malformed its chunks.
        if (o.result[1] >= 0 && o.wholeSize != static_cast<int32_t>(bytes.size()))
            wrong.push_back("whole size " + std::to_string(o.wholeSize));
        for (const auto& [key, value] : c.figures) {
            const int64_t got = key == "size" ? o.size : key == "frames" ? o.frames : key == "decoded" ? o.decoded : -1;
            if (key != "size" && key != "frames" && key != "decoded") {
                wrong.push_back("unknown figure " + key);
            } else if (got != value) {
                wrong.push_back(key + "=" + std::to_string(got));
            }
        }
        if (!c.endName.empty() && (shortName(o.end) != c.endName || shortName(o.fault) != c.faultName))
            wrong.push_back("end=" + shortName(o.end) + " fault=" + shortName(o.fault));

        // The line this file gives now, to paste into the table when a case is added.
        std::string actual = c.file + (c.cut >= 0 ? ":" + std::to_string(c.cut) : "");
        for (ZelResult r : o.result) actual += " " + shortName(r);
        if (o.result[0] >= 0) actual += " size=" + std::to_string(o.size) + " frames=" + std::to_string(o.frames);
        if (o.result[2] >= 0) actual += " decoded=" + std::to_string(o.decoded) + " end=" + shortName(o.end);
        if (o.fault != kResultOk) actual += " fault=" + shortName(o.fault);
        std::string diff;
        for (const std::string& w : wrong) diff += " " + w;
        if (c.failing) {
            EXPECT_FALSE(wrong.empty()) << "passes now: drop its 'failing' mark";
            if (!wrong.empty()) std::printf("known failing, expected.txt:%d gives: %s\n", c.line, actual.c_str());
        } else {
            EXPECT_TRUE(wrong.empty()) << "got" << diff << "\nactual: " << actual;
        }
    }
}

}  // namespace
}  // namespace zeltest
