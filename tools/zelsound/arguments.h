// The command line as a POSIX shell gives it, on Windows, where the program gets one line and
// no shell expands its wildcards.
#pragma once

#if defined(_WIN32)

#include <string>
#include <vector>

namespace zelsound {

/// The arguments after the program's name in `commandLine`, split as the C runtime splits
/// them, each word with * or ? that no quote touched replaced by the names it matches in its
/// folder (sorted; names that start with a dot only for a pattern that does), or left as it is
/// where nothing matches. In UTF-8.
std::vector<std::string> shellArguments(const std::wstring& commandLine);

}  // namespace zelsound

#endif
