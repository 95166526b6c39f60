#include "tools/zelsound/arguments.h"

#if defined(_WIN32)

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "host/utf8.h"

namespace zelsound {
namespace {

/// One word of the command line, and which of its wildcard characters came from inside quotes
/// (or after a backslash), where they are themselves.
struct Word {
    std::wstring text;
    bool wild = false;     ///< a * or ? outside quotes
    bool literal = false;  ///< a * or ? inside quotes
    void add(wchar_t c, bool quoted) {
        text += c;
        if (c == L'*' || c == L'?') (quoted ? literal : wild) = true;
    }
};

/// The words after the program's name, split as the C runtime splits them: blanks apart words
/// outside quotes; 2n backslashes before a quote give n and the quote opens or closes, 2n+1
/// give n and a quote of the word; other backslashes are themselves; "" inside quotes is a quote.
std::vector<Word> splitWords(const std::wstring& line) {
    size_t at = 0;
    // The program's name: up to the first blank, or between quotes, with no backslash rules.
    if (at < line.size() && line[at] == L'"') {
        at = line.find(L'"', at + 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    }
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;

    std::vector<Word> words;
    for (;;) {
        while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
        if (at >= line.size()) return words;
        Word word;
        bool inQuotes = false;
        while (at < line.size() && (inQuotes || (line[at] != L' ' && line[at] != L'\t'))) {
            size_t slashes = 0;
            while (at < line.size() && line[at] == L'\\') ++slashes, ++at;
            if (at < line.size() && line[at] == L'"') {
                word.text.append(slashes / 2, L'\\');
                if (slashes % 2 == 1) {
                    word.add(L'"', true);
                } else if (inQuotes && at + 1 < line.size() && line[at + 1] == L'"') {
                    word.add(L'"', true);
                    ++at;
                } else {
                    inQuotes = !inQuotes;
                }
                ++at;
            } else {
                word.text.append(slashes, L'\\');
                if (slashes == 0 && at < line.size()) word.add(line[at++], inQuotes);
            }
        }
        words.push_back(std::move(word));
    }
}

bool wild(const std::wstring& text) { return text.find_first_of(L"*?") != std::wstring::npos; }

/// Whether `name` matches `pattern` (* any run, ? one character), case apart as Windows names
/// are.
bool matches(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name != L'\0') {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == L'?' || std::towlower(*pattern) == std::towlower(*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == L'\0';
}

/// The names `word` matches in its folder, with the folder as it was typed before each; the
/// word itself where nothing matches or the wildcard is in a folder's name, as a POSIX shell
/// leaves a pattern that matches nothing.
std::vector<std::string> expand(const std::wstring& word) {
    const size_t slash = word.find_last_of(L"\\/:");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : word.substr(0, slash + 1);
    const std::wstring pattern = word.substr(folder.size());
    if (pattern.empty() || wild(folder)) return {zelhost::narrow(word)};
    std::vector<std::wstring> found;
    std::error_code ec;
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(L".") : std::filesystem::path(folder);
    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        // Names that start with a dot are matched only by a pattern that does, as in a shell.
        if (name.empty() || (name[0] == L'.' && pattern[0] != L'.')) continue;
        if (matches(pattern.c_str(), name.c_str())) found.push_back(folder + name);
    }
    if (found.empty()) return {zelhost::narrow(word)};
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const std::wstring& name : found) out.push_back(zelhost::narrow(name));
    return out;
}

}  // namespace

std::vector<std::string> shellArguments(const std::wstring& commandLine) {
    std::vector<std::string> args;
    for (const Word& word : splitWords(commandLine)) {
        // A shell expands a pattern only where its wildcards are its own, not quoted.
        if (!word.wild || word.literal) {
            args.push_back(zelhost::narrow(word.text));
            continue;
        }
        for (std::string& name : expand(word.text)) args.push_back(std::move(name));
    }
    return args;
}

}  // namespace zelsound

#endif
