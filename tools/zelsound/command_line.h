// The tool's command line: a program with its own options and commands, each command with its
// options and positionals, parsed into the caller's variables, and the help texts made of them.
// Made for the little the tool asks of a parser: building it and parsing a short command line
// cost next to nothing, next to what a short run does.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zelsound {

/// What an option's value is read as, and so where it is put.
enum class ValueKind : uint8_t {
    Flag,      ///< no value (or `--name=yes`, `--name=0`...): a bool
    Text,      ///< a std::string
    Texts,     ///< repeatable: a std::vector<std::string>, one element each time it is given
    Int,       ///< an int, in decimal
    Unsigned,  ///< an unsigned, in decimal
};

/// What an option's value must be, beyond its kind.
enum class ValueCheck : uint8_t {
    None,
    Member,  ///< one of the words `members` gives (a number as its decimal digits)
    Range,   ///< a number from `low` to `high`
    Rate,    ///< a frame rate in Hz or kHz (rateInHz), put as the Hz
};

/// An option of the program or of a command. Exactly one target is set, of its kind.
struct Option {
    char shortName = 0;                   ///< 'o' for -o; 0 for none
    const char* longName = nullptr;       ///< "--output-dir"; null for none
    const char* valueName = nullptr;      ///< after the names in the help ("DIR", "8|16|24|32")
    const char* typeName = nullptr;       ///< the value's type in messages; null: from the kind and the check
    const char* help = nullptr;           ///< null, with no `helpText`: a hidden option
    std::string (*helpText)() = nullptr;  ///< a help made when shown (it names a table's words)
    ValueKind kind = ValueKind::Flag;
    ValueCheck check = ValueCheck::None;
    int64_t low = 0, high = 0;                        ///< ValueCheck::Range
    std::vector<std::string> (*members)() = nullptr;  ///< ValueCheck::Member
    bool* flag = nullptr;
    std::string* text = nullptr;
    std::vector<std::string>* texts = nullptr;
    int* number = nullptr;
    unsigned* count = nullptr;

    /// The name it is known by in messages and to the children: the long one where it has one.
    std::string name() const;
    bool hidden() const { return help == nullptr && helpText == nullptr; }
};

/// A positional of a command: one word, or (`all`) every word left.
struct Positional {
    const char* name = nullptr;
    const char* help = nullptr;
    bool required = false;
    std::string* one = nullptr;
    std::vector<std::string>* all = nullptr;
};

/// One use of an option on the command line.
struct GivenOption {
    const Option* option = nullptr;
    std::string_view value;  ///< a flag's only after '=', as its `withValue` says
    bool withValue = false;
};

/// A command, or the program itself (its options, and the commands under it).
class Command {
public:
    Command(const char* name, const char* description);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    Command(Command&&) = delete;
    Command& operator=(Command&&) = delete;
    ~Command() = default;

    /// Adds an option; the help lists them in this order, after -h,--help.
    void add(const Option& option) { options_.push_back(option); }
    void add(const Positional& positional) { positionals_.push_back(positional); }
    void setFooter(const char* footer) { footer_ = footer; }

    const char* name() const { return name_; }
    const std::vector<Option>& options() const { return options_; }
    /// Every option as given, in the order given.
    const std::vector<GivenOption>& given() const { return given_; }
    /// Whether the command line named this command.
    bool parsed() const { return parsed_; }

private:
    friend class CommandLine;
    const char* name_;
    const char* description_;
    const char* footer_ = nullptr;
    std::vector<Option> options_;
    std::vector<Positional> positionals_;
    std::vector<GivenOption> given_;
    size_t filled_ = 0;  ///< the positionals given a word
    bool help_ = false;
    bool parsed_ = false;
};

/// What parsing decided, and what to say.
struct ParseOutcome {
    /// -1: run the command; else the exit status (0 after the help or the version, 2 after a
    /// usage error).
    int status = -1;
    std::string text;  ///< for standard output (status 0) or standard error (status 2)
};

/// A frame rate as people write it: in Hz ("44100") or in kHz ("44.1k", "48k", "44.1kHz"), a
/// whole number of Hz from 1 to 1 MHz. Rewrites `text` as the Hz; a message when it is none.
std::string rateInHz(std::string& text);

/// The program: its options (with -h,--help and --version) and its commands.
class CommandLine {
public:
    /// `version` is what --version prints.
    CommandLine(const char* program, const char* description, std::string version);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
    CommandLine(CommandLine&&) = delete;
    CommandLine& operator=(CommandLine&&) = delete;
    ~CommandLine() = default;

    Command& program() { return program_; }
    const Command& program() const { return program_; }
    /// Adds a command; it stays where it is (its options' targets may be in it).
    Command& addCommand(const char* name, const char* description);
    /// Every command's help ends with `footer`.
    void setCommandFooter(const char* footer) { commandFooter_ = footer; }

    /// Parses `words` (the arguments after the program's name) into the options' targets. The
    /// program's options are taken after the command too; a command is required; "--" ends the
    /// options. Parse once.
    ParseOutcome parse(const std::vector<std::string>& words);

    /// The command given, or null.
    const Command* command() const;
    /// The help of `command`, or with null the program's.
    std::string help(const Command* command) const;

private:
    /// A word not understood.
    struct Extra {
        std::string word;
        bool option;  ///< read as an option (it was not after "--")
    };
    Command* commandNamed(std::string_view word);
    const Option* find(Command* current, std::string_view longName, char shortName, Command*& owner);
    std::string takeLong(Command* current, size_t& i);
    std::string takeShorts(Command* current, size_t& i);
    std::string takeOption(Command& owner, const Option& option, std::string_view value, bool withValue, size_t& i);
    void takePositional(Command* current, std::string_view word);
    ParseOutcome finish(const Command* current) const;
    std::string fileTakenForOption() const;
    std::string usageError(const Command* current, std::string message) const;

    const char* programName_;
    std::string version_;
    Command program_;
    std::deque<Command> commands_;  ///< a deque: a command stays where it is as more are added
    const char* commandFooter_ = nullptr;
    std::vector<std::string> words_;  ///< the words parsed, of which the given options' values are
    std::vector<Extra> extras_;
    bool versionAsked_ = false;
};

}  // namespace zelsound
