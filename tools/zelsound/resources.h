// Resource files as inputs: each 'snd ' resource of one becomes a sound of its own, kept in a
// temporary file for the run, named after the file, the ID and the resource name, and shown in
// messages as the resource of the file it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelsound/commands.h"

namespace zelsound {

struct BatchOptions;

/// Replaces every resource file among `files` by its 'snd ' resources (only the one `pick`
/// names, an ID or a name, when it is not empty). `list` says on standard output what each file
/// holds. False, having said why, when a resource file is damaged, holds no 'snd ' resource or
/// not the one picked; the other files stay.
bool expandResourceFiles(std::vector<std::string>& files, const std::string& pick, bool list);
/// The resource files among the inputs of convert as their 'snd ' resources: all of them for a
/// batch, the one picked (or the only one) for IN OUT.
bool expandResourceInputs(BatchOptions& batch);
/// The same for info (every one, `list`ed unless the output is JSON) and plot (`single`: the
/// one picked, or the only one).
bool expandResourceInputs(std::vector<std::string>& files, const std::string& pick, bool list, bool single);

/// The --to words of the resource files convert writes (rsrc, appledouble, macbinary).
std::vector<std::string> resourceForms();
/// Whether `to` is one of them.
bool isResourceForm(const std::string& to);
/// Converts the inputs of `batch` into one resource file of the form `options.to`: IN OUT, or
/// every IN into the file -o names. Each becomes a 'snd ' resource, IDs from `id` up, named
/// `name` (or after its file when empty).
int convertIntoResourceFile(const ModuleOptions& modules, ConvertOptions& options, const BatchOptions& batch, int id,
                            const std::string& name);

/// The 'snd ' resource a copy holds: the resource file, the ID, the name as stored (Mac Roman
/// bytes) and the resource's length.
struct ResourceOrigin {
    std::string file;
    int id = 0;
    bool named = false;
    std::string name;
    uint32_t bytes = 0;
};
/// The resource `path` is a copy of; null for any other path, and for a copy made for output.
const ResourceOrigin* resourceOrigin(const std::string& path);

/// Whether `path` is a resource's copy, whose own name is the one its output takes.
bool isResourceCopy(const std::string& path);
/// The name to show for a resource's copy; empty for any other path.
std::string resourceShownName(const std::string& path);
/// `text` with every mention of a resource's copy shown by that name.
std::string withResourceNames(std::string text);

}  // namespace zelsound
