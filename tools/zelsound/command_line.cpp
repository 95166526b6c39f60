#include "tools/zelsound/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/zelcore/rounding.h"
#include "host/streams.h"

namespace zelsound {
namespace {

/// The names fill this many columns of a help line, the description follows.
constexpr size_t kNameColumns = 30;

/// A word of a command line that is an option or a cluster of short ones ("-", alone, is a file).
bool looksLikeOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

/// A negative number ("-5", "-0.5", "-.5", "-1e3"): a word like that is a positional, not short
/// options. Read by hand: the library's reading of floating point brings in the maths library,
/// which nothing else of the tool needs.
bool negativeNumber(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') return false;
    size_t at = 1;
    const auto digits = [&word, &at] {
        const size_t from = at;
        while (at < word.size() && word[at] >= '0' && word[at] <= '9') ++at;
        return at - from;
    };
    size_t mantissa = digits();
    if (at < word.size() && word[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == word.size();
}

/// A whole number in decimal, with an optional sign.
bool decimal(std::string_view text, int64_t& n) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    return error == std::errc() && stop == end;
}

/// A flag's value after '=': yes or no in the words people use, or a number (above 0 is yes).
bool flagWord(std::string_view text, bool& on) {
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const char* yes : {"", "true", "t", "yes", "y", "on", "enable", "+"}) {
        if (word != yes) continue;
        on = true;
        return true;
    }
    for (const char* no : {"false", "f", "no", "n", "off", "disable", "-"}) {
        if (word != no) continue;
        on = false;
        return true;
    }
    int64_t n = 0;
    if (!decimal(word, n)) return false;
    on = n > 0;
    return true;
}

std::string joined(const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& w : words) all += (all.empty() ? "" : ",") + w;
    return all;
}

/// The value's type as the messages name it: "INT:{8,16,24,32}", "UINT:UINT in [1 - 1024]".
std::string typeOf(const Option& option) {
    std::string type = option.typeName != nullptr           ? option.typeName
                       : option.kind == ValueKind::Int      ? "INT"
                       : option.kind == ValueKind::Unsigned ? "UINT"
                                                            : "TEXT";
    switch (option.check) {
        case ValueCheck::Member:
            return type + ":{" + joined(option.members()) + "}";
        case ValueCheck::Range:
            return type + ":" + type + " in [" + std::to_string(option.low) + " - " + std::to_string(option.high) + "]";
        case ValueCheck::Rate:
            return type + ":RATE";
        case ValueCheck::None:
            break;
    }
    return type;
}

/// A line of the help: the names in their column, then the description (on a line of its own
/// when the names fill the column).
void addHelpRow(std::string& out, const std::string& names, const std::string& description) {
    out += "  " + names;
    if (names.size() + 2 < kNameColumns) {
        out.append(kNameColumns - 2 - names.size(), ' ');
    } else {
        out += "\n";
        out.append(kNameColumns, ' ');
    }
    out += description + "\n";
}

std::string optionNames(const Option& option) {
    std::string names;
    if (option.shortName != 0) names = std::string("-") + option.shortName;
    if (option.longName != nullptr) names += (names.empty() ? "" : ",") + std::string(option.longName);
    if (option.valueName != nullptr) names += std::string(" ") + option.valueName;
    return names;
}

/// Checks a number against the option's range or words, and puts it.
std::string putNumber(const Option& option, std::string_view value, int64_t n, bool read) {
    const std::string name = option.name();
    const std::string given(value);
    if (option.check == ValueCheck::Range && (!read || n < option.low || n > option.high))
        return name + ": Value " + given + " not in range " + std::to_string(option.low) + " to " +
               std::to_string(option.high);
    if (option.check == ValueCheck::Member) {
        const std::vector<std::string> members = option.members();
        if (!read || std::find(members.begin(), members.end(), std::to_string(n)) == members.end())
            return name + ": " + given + " not in {" + joined(members) + "}";
    }
    constexpr int64_t kMostInt = std::numeric_limits<int>::max();
    constexpr int64_t kMostUnsigned = std::numeric_limits<unsigned>::max();
    const bool fits =
        option.kind == ValueKind::Int ? n >= -kMostInt - 1 && n <= kMostInt : n >= 0 && n <= kMostUnsigned;
    if (!read || !fits) return "Could not convert: " + name + " = " + given;
    if (option.kind == ValueKind::Int) {
        *option.number = static_cast<int>(n);
    } else {
        *option.count = static_cast<unsigned>(n);
    }
    return {};
}

/// Reads one value given to `option` into its target; the message when it is not one.
std::string putValue(const Option& option, const GivenOption& given) {
    const std::string_view value = given.value;
    switch (option.kind) {
        case ValueKind::Flag: {
            bool on = true;
            if (given.withValue && !flagWord(value, on))
                return "Could not convert: " + option.name() + " = " + std::string(value);
            *option.flag = on;
            return {};
        }
        case ValueKind::Text:
        case ValueKind::Texts: {
            if (option.check == ValueCheck::Member) {
                const std::vector<std::string> members = option.members();
                if (std::find(members.begin(), members.end(), value) == members.end())
                    return option.name() + ": " + std::string(value) + " not in {" + joined(members) + "}";
            }
            if (option.kind == ValueKind::Text) {
                option.text->assign(value);
            } else {
                option.texts->emplace_back(value);
            }
            return {};
        }
        case ValueKind::Int:
        case ValueKind::Unsigned:
            break;
    }
    if (option.check == ValueCheck::Rate) {
        std::string hz(value);
        if (std::string why = rateInHz(hz); !why.empty()) return option.name() + ": " + why;
        (void)std::from_chars(hz.data(), hz.data() + hz.size(), *option.number);
        return {};
    }
    int64_t n = 0;
    const bool read = decimal(value, n);
    return putNumber(option, value, n, read);
}

/// Reads every value given to the options of `command`, option by option in the order they are
/// declared; the first message.
std::string putValues(const Command& command) {
    for (const Option& option : command.options()) {
        size_t uses = 0;
        for (const GivenOption& given : command.given()) {
            if (given.option != &option) continue;
            ++uses;
            if (std::string why = putValue(option, given); !why.empty()) return why;
        }
        // Given twice, a value would be lost: the user is told rather than one of them taken.
        const bool single = option.kind != ValueKind::Flag && option.kind != ValueKind::Texts;
        if (single && uses > 1) return option.name() + ": At Most 1 required but received " + std::to_string(uses);
    }
    return {};
}

}  // namespace

std::string rateInHz(std::string& text) {
    std::string number = text;
    double scale = 1;
    for (const char* unit : {"kHz", "khz", "k", "K", "Hz", "hz"}) {
        const std::string u = unit;
        if (number.size() > u.size() && number.compare(number.size() - u.size(), u.size(), u) == 0) {
            number.resize(number.size() - u.size());
            scale = u[0] == 'k' || u[0] == 'K' ? 1000 : 1;
            break;
        }
    }
    const bool digits =
        !number.empty() &&
        std::all_of(number.begin(), number.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
        std::count(number.begin(), number.end(), '.') <= 1 && number != ".";
    const double hz = digits ? std::strtod(number.c_str(), nullptr) * scale : 0;
    const auto whole = static_cast<long long>(zel::roundedToInteger(hz));
    if (!digits || std::abs(hz - static_cast<double>(whole)) > 1e-6 || whole < 1 || whole > 1000000)
        return "'" + text + "' is not a rate: give it in Hz (44100) or kHz (44.1k), from 1 Hz to 1000 kHz";
    text = std::to_string(whole);
    return {};
}

std::string Option::name() const { return longName != nullptr ? std::string(longName) : std::string("-") + shortName; }

Command::Command(const char* name, const char* description) : name_(name), description_(description) {
    add(Option{.shortName = 'h', .longName = "--help", .help = "Print this help message and exit", .flag = &help_});
}

CommandLine::CommandLine(const char* program, const char* description, std::string version)
    : programName_(program), version_(std::move(version)), program_(program, description) {
    program_.add(Option{
        .longName = "--version", .help = "Display program version information and exit", .flag = &versionAsked_});
}

Command& CommandLine::addCommand(const char* name, const char* description) {
    return commands_.emplace_back(name, description);
}

const Command* CommandLine::command() const {
    for (const Command& c : commands_)
        if (c.parsed_) return &c;
    return nullptr;
}

ParseOutcome CommandLine::parse(const std::vector<std::string>& words) {
    words_ = words;
    Command* current = nullptr;  // null while the words are the program's own
    bool dashes = false;         // after "--": every word is a positional
    for (size_t i = 0; i < words_.size(); ++i) {
        const std::string_view word = words_[i];
        std::string error;
        Command* named = nullptr;
        if (!dashes && word == "--") {
            dashes = true;
        } else if (!dashes && word.size() > 2 && word.substr(0, 2) == "--") {
            error = takeLong(current, i);
        } else if (!dashes && looksLikeOption(word) && !negativeNumber(word)) {
            error = takeShorts(current, i);
        } else if (!dashes && current == nullptr && (named = commandNamed(word)) != nullptr) {
            current = named;
            current->parsed_ = true;
        } else {
            takePositional(current, word);
        }
        if (!error.empty()) return {2, usageError(current, error)};
        // As soon as it is seen: what follows does not matter.
        if (versionAsked_) return {0, version_ + "\n"};
    }
    return finish(current);
}

Command* CommandLine::commandNamed(std::string_view word) {
    for (Command& c : commands_)
        if (word == c.name_) return &c;
    return nullptr;
}

/// The option of the command or, after it, of the program, by its long name or its short one.
const Option* CommandLine::find(Command* current, std::string_view longName, char shortName, Command*& owner) {
    for (Command* in : {current, &program_}) {
        if (in == nullptr) continue;
        for (const Option& option : in->options_) {
            const bool named = shortName != 0 ? option.shortName == shortName
                                              : option.longName != nullptr && longName == option.longName;
            if (!named) continue;
            owner = in;
            return &option;
        }
    }
    return nullptr;
}

std::string CommandLine::takeLong(Command* current, size_t& i) {
    const std::string_view word = words_[i];
    const size_t equals = word.find('=');
    Command* owner = nullptr;
    const Option* option = find(current, word.substr(0, equals), 0, owner);
    if (option == nullptr) {
        extras_.push_back({std::string(word), true});
        return {};
    }
    if (equals == std::string_view::npos) return takeOption(*owner, *option, {}, false, i);
    return takeOption(*owner, *option, word.substr(equals + 1), true, i);
}

std::string CommandLine::takeShorts(Command* current, size_t& i) {
    const std::string_view word = words_[i];
    for (size_t j = 1; j < word.size(); ++j) {
        Command* owner = nullptr;
        const Option* option = find(current, {}, word[j], owner);
        if (option == nullptr) {
            // The rest of the cluster is not understood: named whole when it is the whole word.
            extras_.push_back({j == 1 ? std::string(word) : "-" + std::string(word.substr(j)), true});
            return {};
        }
        if (option->kind == ValueKind::Flag) {
            if (std::string error = takeOption(*owner, *option, {}, false, i); !error.empty()) return error;
            continue;
        }
        // An option with a value takes the rest of the cluster ("-odir", "-j4"), else the next word.
        const std::string_view rest = word.substr(j + 1);
        return rest.empty() ? takeOption(*owner, *option, {}, false, i) : takeOption(*owner, *option, rest, true, i);
    }
    return {};
}

std::string CommandLine::takeOption(Command& owner, const Option& option, std::string_view value, bool withValue,
                                    size_t& i) {
    if (option.kind == ValueKind::Flag) {
        bool on = true;
        if (option.flag == &versionAsked_ && (!withValue || flagWord(value, on))) versionAsked_ = on;
        owner.given_.push_back({&option, value, withValue});
        return {};
    }
    // The next word is the value, whatever it looks like: "--tag -x" sets the tag "-x".
    if (!withValue && i + 1 < words_.size()) {
        value = words_[++i];
        withValue = true;
    }
    if (!withValue || value.empty()) return option.name() + ": 1 required " + typeOf(option) + " missing";
    owner.given_.push_back({&option, value, true});
    return {};
}

void CommandLine::takePositional(Command* current, std::string_view word) {
    // A word after "--" or a negative number is never named as an option.
    if (current == nullptr || current->positionals_.empty()) {
        extras_.push_back({std::string(word), false});
        return;
    }
    // The last positional may take every word left.
    std::vector<Positional>& slots = current->positionals_;
    const size_t slot = slots.back().all != nullptr ? std::min(current->filled_, slots.size() - 1) : current->filled_;
    if (slot >= slots.size()) {
        extras_.push_back({std::string(word), false});
        return;
    }
    if (slots[slot].all != nullptr) {
        slots[slot].all->emplace_back(word);
    } else {
        slots[slot].one->assign(word);
    }
    ++current->filled_;
}

/// Once every word is taken: the values are read, then the help is shown if asked, then what is
/// required and what was not understood is said, in that order.
ParseOutcome CommandLine::finish(const Command* current) const {
    std::string error = putValues(program_);
    if (error.empty() && current != nullptr) error = putValues(*current);
    if (!error.empty()) return {2, usageError(current, error)};
    if (program_.help_ || (current != nullptr && current->help_)) return {0, help(current)};
    if (current == nullptr) return {2, usageError(current, "A subcommand is required")};
    for (size_t k = 0; k < current->positionals_.size(); ++k) {
        const Positional& p = current->positionals_[k];
        if (p.required && current->filled_ <= k) return {2, usageError(current, std::string(p.name) + " is required")};
    }
    if (extras_.empty()) return {};
    // An option among the words not understood is named before a stray word.
    const auto option = std::find_if(extras_.begin(), extras_.end(), [](const Extra& e) { return e.option; });
    return {2, option != extras_.end() ? usageError(current, "unknown option '" + option->word + "'")
                                       : usageError(current, "unexpected argument '" + extras_.front().word + "'")};
}

/// A word before any "--" that was read as short options but reads as a file name (it has a dot or a
/// separator, or a file of that name exists): the parser took it for options.
std::string CommandLine::fileTakenForOption() const {
    for (const std::string& word : words_) {
        if (word == "--") return {};
        if (word.size() < 2 || word[0] != '-' || word[1] == '-' || negativeNumber(word)) continue;
        if (word.find_first_of("./\\") != std::string::npos ||
            zelhost::fileFacts(word).kind != zelhost::FileKind::Missing)
            return word;
    }
    return {};
}

/// A usage error as the tool says it: with the program's name before it, and the help of the
/// command it is in, which names its options.
std::string CommandLine::usageError(const Command* current, std::string message) const {
    // A file whose name starts with '-' is read as options, which the message does not tell: the
    // way out is the convention every command line has.
    if (const std::string file = fileTakenForOption(); !file.empty())
        message += "; '" + file + "' is read as options: put -- before file names that start with '-'";
    const std::string program = programName_;
    const std::string help = current != nullptr ? program + " " + current->name_ + " --help" : program + " --help";
    return program + ": " + message + "\n" + program + ": see '" + help + "'\n";
}

std::string CommandLine::help(const Command* command) const {
    const Command& shown = command != nullptr ? *command : program_;
    std::string out = std::string(shown.description_) + "\nUsage: " + programName_;
    if (command != nullptr) out += std::string(" ") + command->name_;
    out += " [OPTIONS]";
    for (const Positional& p : shown.positionals_) {
        const std::string name = std::string(p.name) + (p.all != nullptr ? "..." : "");
        out += p.required ? " " + name : " [" + name + "]";
    }
    out += command != nullptr ? "\n\n" : " SUBCOMMAND\n\n";
    if (!shown.positionals_.empty()) {
        out += "Positionals:\n";
        for (const Positional& p : shown.positionals_)
            addHelpRow(out, std::string(p.name) + (p.all != nullptr ? " ..." : ""), p.help);
        out += "\n";
    }
    out += "Options:\n";
    bool hidden = false;
    for (const Option& option : shown.options_) {
        hidden = hidden || option.hidden();
        if (!option.hidden())
            addHelpRow(out, optionNames(option), option.help != nullptr ? option.help : option.helpText());
    }
    // The hidden options have a group of their own in the layout the man page and the scripts
    // read, which shows as one more empty line.
    out += hidden ? "\n\n" : "\n";
    if (command == nullptr) {
        out += "Subcommands:\n";
        for (const Command& c : commands_) addHelpRow(out, c.name_, c.description_);
        out += "\n";
    }
    const char* footer = command != nullptr ? commandFooter_ : program_.footer_;
    if (footer != nullptr) out += std::string(footer) + "\n";
    return out;
}

}  // namespace zelsound
