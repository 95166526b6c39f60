#include "tools/zelsound/resources.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/resource_files.h"
#include "host/transfer.h"
#include "tools/zelsound/batch.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/convert.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/temporary.h"
#include "tools/zelsound/text_out.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zelsound {
namespace {

namespace fs = std::filesystem;
namespace rsrc = zelhost::rsrc;

/// The copies made in this run, by path, with the names they are shown by.
std::map<std::string, std::string>& copies() {
    static std::map<std::string, std::string> made;
    return made;
}

/// The resource each copy of an input holds, by the copy's path.
std::map<std::string, ResourceOrigin>& origins() {
    static std::map<std::string, ResourceOrigin> made;
    return made;
}

fs::path& copyFolder() {
    static fs::path folder;
    return folder;
}

void removeCopies() {
    std::error_code ec;
    if (!copyFolder().empty()) fs::remove_all(copyFolder(), ec);
}

/// The folder the copies go in, made on first use and removed when the program ends.
bool makeCopyFolder(std::string& error) {
    if (!copyFolder().empty()) return true;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
#if defined(_WIN32)
    const long pid = _getpid();
#else
    const long pid = getpid();
#endif
    const fs::path folder = base / ("zelsound-resources-" + std::to_string(pid));
    fs::create_directories(folder, ec);
    if (ec) {
        error = textOf(folder) + ": cannot make the folder: " + ec.message();
        return false;
    }
    copyFolder() = folder;
    (void)std::atexit(removeCopies);
    return true;
}

/// A resource name as a file name part: letters, digits, '.', '-' and '_' as they are, every
/// other byte '_', at most 64 bytes, without the leading dots that would hide the file.
std::string safeName(const std::string& name) {
    std::string s;
    for (char c : name.substr(std::min(name.find_first_not_of('.'), name.size()), 64)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        s += keep ? c : '_';
    }
    return s.empty() ? "_" : s;
}

/// A name's bytes for a message: printable ASCII as it is, the rest as '?'.
std::string shownText(const std::string& name) {
    std::string s;
    for (char c : name) s += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    return s;
}

bool picked(const rsrc::Resource& r, const std::string& pick) {
    if (pick.empty()) return true;
    return pick == std::to_string(r.id) || (r.named && pick == r.name);
}

/// The 'snd ' resources of the resource file `file` (at `path`) as copies; false, having said
/// why, when there is none to give.
bool copyResources(const std::string& path, const rsrc::ResourceFile& file, const std::string& pick, bool list,
                   std::vector<std::string>& out) {
    size_t sounds = 0;
    for (const rsrc::Resource& r : file.resources) sounds += r.type == rsrc::kSndType ? 1 : 0;
    const size_t others = file.resources.size() - sounds;
    if (list)
        textOut() << path << ": " << rsrc::wrappingName(file.wrapping, file.macBinaryVersion) << ", "
                  << counted(int64_t(sounds), "'snd ' resource", "'snd ' resources") << " ("
                  << counted(int64_t(others), "other resource", "other resources") << " left alone)\n";
    if (sounds == 0) {
        reportError(path + ": a resource file without 'snd ' resources");
        return false;
    }
    std::string error;
    if (!makeCopyFolder(error)) {
        reportError(error);
        return false;
    }
    // An AppleDouble companion "._name" is named after the file it goes with.
    std::string stem = textOf(pathOf(path).stem());
    if (file.wrapping == rsrc::Wrapping::AppleDouble && stem.rfind("._", 0) == 0) stem.erase(0, 2);
    // Each file's copies in a folder of their own: two files of one name in different folders
    // give copies of the same names.
    const fs::path folder = copyFolder() / std::to_string(copies().size());
    std::error_code ec;
    fs::create_directories(folder, ec);
    size_t taken = 0;
    for (const rsrc::Resource& r : file.resources) {
        if (r.type != rsrc::kSndType || !picked(r, pick)) continue;
        std::string name = safeName(stem) + "-" + std::to_string(r.id);
        if (r.named && !r.name.empty()) name += "-" + safeName(r.name);
        const fs::path copy = folder / (name + ".snd_");
        const std::vector<uint8_t> data = rsrc::resourceData(file, r);
        std::FILE* f = zelhost::openFile(textOf(copy), "wb");
        const bool written = f != nullptr && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        if (f != nullptr) (void)std::fclose(f);
        if (!written) {
            reportError(textOf(copy) + ": cannot write a copy of a resource");
            return false;
        }
        std::string shown = path + " 'snd ' " + std::to_string(r.id);
        if (r.named) shown += " \"" + shownText(r.name) + "\"";
        copies()[textOf(copy)] = shown + " (" + std::to_string(r.length) + " bytes)";
        origins()[textOf(copy)] = ResourceOrigin{path, r.id, r.named, r.name, r.length};
        out.push_back(textOf(copy));
        ++taken;
    }
    if (taken == 0) {
        reportError(path + ": no 'snd ' resource has the ID or name " + pick);
        return false;
    }
    return true;
}

}  // namespace

bool expandResourceFiles(std::vector<std::string>& files, const std::string& pick, bool list) {
    std::vector<std::string> expanded;
    bool ok = true;
    for (const std::string& path : files) {
        ZelId agent{};
        std::vector<uint8_t> head;
        // A stream (read once, by the command), a file a sound agent reads, or one that is not
        // there, is left to the command.
        const zelhost::FileFacts facts = zelhost::fileFacts(path);
        const uint64_t size = facts.size;
        if (isStream(path) || facts.kind != zelhost::FileKind::Regular || zelhost::agentForFile(path, agent) >= 0 ||
            zelhost::readFileHead(path, head) < 0 || !rsrc::looksLikeResourceFile(head.data(), head.size(), size)) {
            expanded.push_back(path);
            continue;
        }
        std::vector<uint8_t> bytes;
        rsrc::ResourceFile file;
        if (zelhost::readFileHead(path, bytes, size_t(size)) < 0) {
            expanded.push_back(path);
            continue;
        }
        if (const std::string why = rsrc::openResourceFile(bytes, file); !why.empty()) {
            reportError(path + ": a damaged resource file: " + std::string(why));
            ok = false;
            continue;
        }
        ok = copyResources(path, file, pick, list, expanded) && ok;
    }
    files = expanded;
    return ok;
}

std::vector<std::string> resourceForms() { return {"rsrc", "appledouble", "macbinary"}; }

bool isResourceForm(const std::string& to) { return to == "rsrc" || to == "appledouble" || to == "macbinary"; }

namespace {

/// The resource file of `fork` in the form `to`, for the file `out`.
std::vector<uint8_t> wrapped(const std::string& to, const std::vector<uint8_t>& fork, const std::string& out) {
    rsrc::FileInfo info;
    info.name = textOf(pathOf(out).filename());
    if (info.name.rfind("._", 0) == 0) info.name.erase(0, 2);
    if (to == "appledouble") return rsrc::wrapAppleDouble(fork, info);
    if (to == "macbinary") {
        // The name a Mac gives the file is the one without the extension MacBinary adds.
        if (pathOf(info.name).extension() == ".bin") info.name = textOf(pathOf(info.name).stem());
        return rsrc::wrapMacBinary(fork, info, 2);
    }
    return fork;
}

/// Writes `bytes` as OUT the way every output is written: whole beside it first, then put in
/// place, keeping what replacing OUT keeps and refusing what it refuses. With `dryRun` only
/// the checks are made. False, said, on failure.
bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes, const ConvertOptions& options) {
    Output output;
    output.force(options.force);
    std::string error;
    if (!output.prepare(path, error)) {
        reportError(error);
        return false;
    }
    if (options.dryRun) {
        output.discard();
        return true;
    }
    std::FILE* f = zelhost::openFile(output.temporary(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        output.discard();
        reportError(path + ": cannot write the resource file");
        return false;
    }
    if (!output.commit(options.noClobber, error)) {
        reportError(error);
        return false;
    }
    return true;
}

/// The sound of `input` as a 'snd ' resource's data; 0, or the conversion's failure status.
int soundResource(const ModuleOptions& modules, ConvertOptions options, const std::string& input,
                  const std::string& shown, std::vector<uint8_t>& data) {
    std::string error;
    if (!makeCopyFolder(error)) {
        reportError(error);
        return kExitFailure;
    }
    const fs::path copy = copyFolder() / ("out-" + std::to_string(copies().size()) + ".snd_");
    copies()[textOf(copy)] = shown;
    options.input = input;
    options.output = textOf(copy);
    options.to = "snd";
    options.quiet = true;
    // The resource is made whole even for a dry run: it goes into the resource file, which is
    // what the dry run does not write.
    options.dryRun = false;
    options.noClobber = false;
    if (const int status = convertFile(modules, options); status != 0) return status;
    std::vector<uint8_t> bytes;
    if (zelhost::readFileHead(textOf(copy), bytes, size_t(zelhost::fileFacts(textOf(copy)).size)) < 0) {
        reportError(shown + ": cannot read the sound back");
        return kExitFailure;
    }
    data = std::move(bytes);
    return 0;
}

}  // namespace

int convertIntoResourceFile(const ModuleOptions& modules, ConvertOptions& options, const BatchOptions& batch, int id,
                            const std::string& name) {
    std::vector<std::string> inputs = batch.files;
    std::string out = batch.outputFolder;
    if (out.empty()) {
        if (inputs.size() != 2) {
            reportError("convert --to " + options.to + " needs IN OUT, or IN... -o FILE, the resource file to write");
            return kExitUsage;
        }
        out = inputs.back();
        inputs.pop_back();
    }
    if (!name.empty() && inputs.size() > 1) {
        reportError("--resource-name names one resource; with several inputs each is named after its file");
        return kExitUsage;
    }
    if (id < -32768 || id + int(inputs.size()) - 1 > 32767) {
        reportError("--resource-id takes an ID from -32768 to 32767, and the IDs of the sounds after it must fit too");
        return kExitUsage;
    }
    if (zelhost::fileFacts(out).kind == zelhost::FileKind::Directory) {
        reportError(out + ": a folder; --to " + options.to + " writes one resource file, which -o names");
        return kExitUsage;
    }
    if (!spoolStandardInput(inputs)) return kExitFailure;
    std::vector<rsrc::NewResource> resources;
    for (const std::string& input : inputs)
        if (sameFile(input, out)) {
            std::string why = input;
            why += ": not converted: " + out + " is that input";
            reportError(why);
            return kExitFailure;
        }
    for (const std::string& input : inputs) {
        rsrc::NewResource r;
        r.id = int16_t(id + int(resources.size()));
        r.name = name.empty() ? textOf(pathOf(displayName(input)).stem()) : name;
        const std::string shown = out + " 'snd ' " + std::to_string(r.id);
        if (const int status = soundResource(modules, options, input, shown, r.data); status != 0) return status;
        resources.push_back(std::move(r));
    }
    if (!writeWhole(out, wrapped(options.to, rsrc::writeFork(resources), out), options)) return kExitFailure;
    if (options.dryRun) {
        textOut() << "would write " << out << ": " << options.to << ", "
                  << counted(int64_t(resources.size()), "'snd ' resource", "'snd ' resources") << " from ID " << id
                  << "\n";
        return 0;
    }
    if (!options.quiet)
        textErr() << "zelsound: " << out << ": "
                  << counted(int64_t(resources.size()), "'snd ' resource", "'snd ' resources") << " from ID " << id
                  << "\n";
    return 0;
}

bool expandResourceInputs(BatchOptions& batch) {
    if (!batch.outputFolder.empty()) return expandResourceFiles(batch.files, batch.resource, false);
    if (batch.files.size() != 2) return true;
    std::vector<std::string> in{batch.files[0]};
    if (!expandResourceFiles(in, batch.resource, false)) return false;
    if (in.size() != 1) {
        reportError(batch.files[0] + ": holds " + std::to_string(in.size()) +
                    " 'snd ' resources: pick one with --resource ID|NAME, or convert them all with -o DIR");
        return false;
    }
    batch.files[0] = in[0];
    return true;
}

bool expandResourceInputs(std::vector<std::string>& files, const std::string& pick, bool list, bool single) {
    const std::string first = files.front();
    if (!expandResourceFiles(files, pick, list)) return false;
    if (single && files.size() != 1) {
        reportError(first + ": holds " + std::to_string(files.size()) +
                    " 'snd ' resources: pick one with --resource ID|NAME");
        return false;
    }
    return true;
}

const ResourceOrigin* resourceOrigin(const std::string& path) {
    const auto found = origins().find(path);
    return found == origins().end() ? nullptr : &found->second;
}

bool isResourceCopy(const std::string& path) { return copies().contains(path); }

std::string resourceShownName(const std::string& path) {
    const auto found = copies().find(path);
    return found == copies().end() ? std::string() : found->second;
}

std::string withResourceNames(std::string text) {
    for (const auto& [path, shown] : copies())
        for (size_t at = 0; (at = text.find(path, at)) != std::string::npos; at += shown.size())
            text.replace(at, path.size(), shown);
    return text;
}

}  // namespace zelsound
