#include "tools/zelsound/batch.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#endif

#include "host/transfer.h"
#include "tools/zelsound/children.h"
#include "tools/zelsound/command_line.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/plan.h"
#include "tools/zelsound/progress.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/temporary.h"
#include "tools/zelsound/worker.h"

namespace zelsound {
namespace {

namespace fs = std::filesystem;

/// The name of the output of `input` in the batch's folder: the input's own, or for a stream
/// read into a copy the stream's ("stdin" for standard input).
fs::path outputName(const std::string& input) {
    // A resource's copy is named after the file, the ID and the resource name already.
    if (isResourceCopy(input)) return pathOf(input).filename();
    const std::string shown = displayName(input);
    if (shown == kStandardStream) return {"stdin"};
    return pathOf(shown).filename();
}

/// The name by which two outputs in the batch's folder are the same file.
std::string outputKey(const std::string& path) {
    std::string key = textOf(pathOf(path).filename());
#if defined(_WIN32)
    // Windows names do not tell case apart.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
#endif
    return key;
}

const char* extensionFor(const std::string& to) {
    const zelhost::ContainerEntry* c = zelhost::containerForWord(to);
    return c != nullptr ? c->extension : "";
}

struct Job {
    std::string input;
    std::string output;
    std::string to;
    double weight = 1;  ///< the input's size: large files count for more of the progress
    uint64_t written = 0;
    uint64_t expected = 0;
    bool ended = false;
};

constexpr size_t kIdle = static_cast<size_t>(-1);

/// A worker process of the batch and the file it converts.
struct Worker {
    size_t job = kIdle;   ///< the index of the job it converts, or kIdle
    bool closed = false;  ///< told there is nothing more
    /// What it wrote on stdout and stderr for its file, not yet gone out, and on its report pipe
    /// and not yet a whole line.
    std::string lines[3];
};

volatile std::sig_atomic_t g_stop = 0;

#if !defined(_WIN32)
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
extern "C" void noteStop(int sig) { g_stop = sig; }
#else
// Set once the stopped batch has said its summary.
HANDLE g_said = nullptr;

BOOL WINAPI noteConsoleStop(DWORD type) {
    g_stop = static_cast<std::sig_atomic_t>(type) + 1;
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off or shutting down ends the process when this returns:
    // the batch gets a moment to stop its conversions, remove their files and say so.
    if (g_said) (void)WaitForSingleObject(g_said, 4500);
    return TRUE;
}
#endif

/// While it lives, SIGINT, SIGTERM and SIGHUP only note that the batch is to stop, so that it
/// can pass the signal on to the conversions and wait for them to remove their temporary files.
class StopGuard {
public:
    StopGuard() {
#if !defined(_WIN32)
        for (size_t i = 0; i < std::size(kStopSignals); ++i) {
            (void)sigaction(kStopSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
            struct sigaction now {};
            now.sa_handler = noteStop;
            (void)sigemptyset(&now.sa_mask);
            (void)sigaction(kStopSignals[i], &now, nullptr);
        }
#else
        if (!g_said) g_said = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        handling_ = SetConsoleCtrlHandler(noteConsoleStop, TRUE) != 0;
#endif
    }
    ~StopGuard() {
#if !defined(_WIN32)
        for (size_t i = 0; i < std::size(kStopSignals); ++i) (void)sigaction(kStopSignals[i], &previous_[i], nullptr);
#else
        // A stop that came is kept until the summary is said: the handler waits for it.
        if (handling_ && g_stop == 0) (void)SetConsoleCtrlHandler(noteConsoleStop, FALSE);
#endif
    }
    StopGuard(const StopGuard&) = delete;
    StopGuard& operator=(const StopGuard&) = delete;
    StopGuard(StopGuard&&) = delete;
    StopGuard& operator=(StopGuard&&) = delete;

private:
#if !defined(_WIN32)
    struct sigaction previous_[3]{};
#else
    bool handling_ = false;
#endif
};

/// Ends the batch that a signal or a console interrupt stopped, once it has said its summary,
/// as the stop would have ended it, so the caller sees why; the copy of standard input goes.
[[noreturn]] void endStopped(int stop) {
    removeSpooledInput();
#if !defined(_WIN32)
    (void)std::signal(stop, SIG_DFL);
    (void)std::raise(stop);
    std::_Exit(128 + stop);
#else
    (void)stop;
    if (g_said) (void)SetEvent(g_said);
    endInterrupted();
#endif
}

/// The files are converted by a pool of worker processes, each of which loads the modules once
/// and converts one file after another: a process start-up costs more than a small file's
/// conversion. A worker that dies fails its file only, and another takes its place.
class Batch {
public:
    Batch(std::vector<Job> jobs, size_t refused, size_t skipped, bool showProgress)
        : jobs_(std::move(jobs)),
          refused_(refused + skipped),
          failed_(refused),
          skipped_(skipped),
          total_(jobs_.size() + refused + skipped),
          showProgress_(showProgress) {}

    int run(const std::vector<std::string>& commonArgs, unsigned most) {
        Children children;
        size_t next = 0;
        int stopSignal = 0;
        {
            StopGuard guard;
            const Children::OnOutput onOutput = [this, &children](size_t tag, int stream, std::string_view bytes) {
                output(children, tag, stream, bytes);
            };
            while (next < jobs_.size() || children.running() > 0) {
                if (g_stop != 0 && stopSignal == 0) {
                    stopSignal = g_stop;
                    children.signalAll(stopSignal);
                    next = jobs_.size();  // nothing more is started
                }
                for (auto& [tag, worker] : workers_) {
                    if (worker.job != kIdle || worker.closed) continue;
                    if (next < jobs_.size()) {
                        give(children, tag, worker, next++);
                    } else {
                        // Nothing left for it: it ends when it reads the end of its input.
                        children.closeInput(tag);
                        worker.closed = true;
                    }
                }
                while (next < jobs_.size() && workers_.size() < most) startWorker(children, next++, commonArgs);
                // A console interrupt (or a terminal's ^C) reaches the conversions as it reaches
                // the batch: one that ends of it may be seen before the batch has looked.
                children.wait(100, onOutput, [this, &stopSignal](size_t tag, const ChildEnd& end) {
                    ended(tag, end, stopSignal != 0 || g_stop != 0);
                });
                if (showProgress_) draw();
            }
        }
        line_.clear();
        // Counted as they end: a batch stopped early has files it never converted.
        std::string summary = (dryRun_ ? "would convert " : "converted ") + std::to_string(converted_) + " of " +
                              std::to_string(total_) + (total_ == 1 ? " file" : " files");
        if (failed_ > 0) summary += "; " + std::to_string(failed_) + " failed";
        if (skipped_ > 0) summary += "; " + std::to_string(skipped_) + " skipped";
        if (const size_t left = total_ - converted_ - failed_ - skipped_; left > 0)
            summary += "; " + std::to_string(left) + " not converted";
#if defined(_WIN32)
        if (stopSignal != 0) summary += "; stopped by a console interrupt";
#else
        if (stopSignal != 0) summary += "; stopped by a signal";
#endif
        reportError(summary);
        if (stopSignal != 0) endStopped(stopSignal);
        return failed_ > 0 ? kExitFailure : kExitOk;
    }

private:
    /// Starts a worker for job `index`; when it cannot be started, that file fails.
    void startWorker(Children& children, size_t index, const std::vector<std::string>& commonArgs) {
        std::vector<std::string> args = commonArgs;
        args.emplace_back(showProgress_ ? "--report-progress" : "--quiet");
        std::string error;
        const size_t tag = nextTag_++;
        ChildPipes pipes;
        pipes.input = true;
        pipes.reports = kWorkerOption;
        if (!children.start(tag, args, error, pipes)) {
            line_.clear();
            reportError(jobs_[index].input + ": " + error);
            jobs_[index].ended = true;
            ++failed_;
            return;
        }
        give(children, tag, workers_[tag], index);
    }

    void give(Children& children, size_t tag, Worker& worker, size_t index) {
        const Job& job = jobs_[index];
        worker.job = index;
        // A worker that cannot take it has died: its end fails the file.
        (void)children.send(tag, workerJob(job.to, job.input, job.output));
    }

    /// What the conversions print on stdout and stderr is their own, and goes out as it is, a
    /// file's all together once it has ended: a name may hold line ends, and two conversions'
    /// lines must not mix. Only the report pipe, which nothing a conversion prints reaches, says
    /// how a file is getting on.
    void output(Children& children, size_t tag, int stream, std::string_view bytes) {
        const auto found = workers_.find(tag);
        if (found == workers_.end()) return;
        Worker& worker = found->second;
        std::string& pending = worker.lines[stream - 1];
        pending.append(bytes);
        if (stream != 3) return;
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string record = pending.substr(0, end);
            pending.erase(0, end + 1);
            reported(children, tag, worker, record);
        }
    }

    /// Writes out what the worker's conversion printed and has not yet gone out, line by line.
    void sayAll(Worker& worker) {
        for (int stream = 1; stream <= 2; ++stream) {
            std::string& pending = worker.lines[stream - 1];
            for (size_t start = 0; start < pending.size();) {
                size_t end = pending.find('\n', start);
                const size_t next = end == std::string::npos ? pending.size() : end + 1;
                if (end == std::string::npos) end = pending.size();
#if defined(_WIN32)
                // Text mode ends lines with "\r\n"; they are written here as lines again. (No
                // Windows file name holds a carriage return.)
                if (end > start && pending[end - 1] == '\r') --end;
#endif
                // A line the conversion left unended is still its own.
                line(stream, withDisplayNames(pending.substr(start, end - start)));
                start = next;
            }
            pending.clear();
        }
    }

    /// One record of the worker's report pipe: "progress WRITTEN EXPECTED" from its conversion,
    /// or the end mark and the file's exit status.
    void reported(Children& children, size_t tag, Worker& worker, const std::string& record) {
        char* end = nullptr;
        if (record.rfind("progress ", 0) == 0) {
            const unsigned long long written = std::strtoull(record.c_str() + 9, &end, 10);
            const unsigned long long expected = std::strtoull(end, &end, 10);
            if (*end == '\0' && worker.job != kIdle) {
                jobs_[worker.job].written = written;
                jobs_[worker.job].expected = expected;
            }
        } else if (record.rfind(kEndMark, 0) == 0) {
            const long status = std::strtol(record.c_str() + kEndMark.size(), &end, 10);
            if (*end == '\0') finished(children, tag, worker, static_cast<int>(status));
        }
    }

    /// The worker's file is done, with exit status `status`. What the conversion said on stdout
    /// and stderr was written before the report, so it is in the pipes now; the next file's
    /// comes after this one is given.
    void finished(Children& children, size_t tag, Worker& worker, int status) {
        for (int stream = 1; stream <= 2; ++stream)
            children.drain(tag, stream, [this, &children](size_t t, int s, std::string_view bytes) {
                output(children, t, s, bytes);
            });
        sayAll(worker);
        if (worker.job == kIdle) return;
        jobs_[worker.job].ended = true;
        ++(status == 0 ? converted_ : failed_);
        worker.job = kIdle;
    }

    void line(int stream, const std::string& text) {
        // The conversions' own messages name their files; they go out whole, one at a time.
        line_.clear();
        (void)std::fprintf(stream == 1 ? stdout : stderr, "%s\n", text.c_str());
        (void)std::fflush(stream == 1 ? stdout : stderr);
    }

    void ended(size_t tag, const ChildEnd& end, bool stopping) {
        const auto found = workers_.find(tag);
        if (found == workers_.end()) return;
        Worker& worker = found->second;
        sayAll(worker);
        if (worker.job != kIdle) {
            // It died with its file: that file fails, and the next worker takes the rest.
            const Job& job = jobs_[worker.job];
            jobs_[worker.job].ended = true;
            ++failed_;
            if (!end.exited) {
                // A conversion that could not clean up after itself (a crash, SIGKILL) leaves
                // its temporary file; the batch knows its name, so nothing partial stays behind.
                zelhost::removeFile(temporaryFor(job.output, end.pid));
                if (!stopping) {
                    line_.clear();
                    reportError(job.input + ": the conversion " + end.how);
                }
            } else if (end.status == 0 && !stopping) {
                line_.clear();
                reportError(job.input + ": the conversion ended before it was done");
            }
        }
        workers_.erase(found);
    }

    void draw() {
        // As often as a single conversion redraws its own, however many report.
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn_ < std::chrono::milliseconds(250)) return;
        drawn_ = now;
        double weights = 0, done = 0;
        uint64_t written = 0;
        const auto ended =
            static_cast<size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.ended; }));
        for (const Job& j : jobs_) {
            weights += j.weight;
            written += j.written;
            if (j.ended)
                done += j.weight;
            else if (j.expected > 0)
                done += j.weight * std::min(1.0, static_cast<double>(j.written) / static_cast<double>(j.expected));
        }
        const double fraction = weights > 0 ? done / weights : 1.0;
        std::string text = "zelsound: " + std::to_string(refused_ + ended) + " of " + std::to_string(total_) +
                           " files, " + std::to_string(static_cast<int>(fraction * 100.0)) + "%, " + byteText(written) +
                           " written";
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (const double left = secondsLeft(fraction, elapsed); left >= 0) text += ", " + durationText(left) + " left";
        line_.draw(text);
    }

    std::vector<Job> jobs_;
    std::map<size_t, Worker> workers_;  ///< by their tags
    size_t nextTag_ = 0;
    size_t refused_;  ///< files found unfit before any conversion started
    size_t failed_;
    size_t skipped_;

public:
    bool dryRun_ = false;

private:
    size_t converted_ = 0;
    size_t total_;
    bool showProgress_;
    StatusLine line_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};  ///< long before the start: the first is drawn
};

}  // namespace

namespace {

/// Every stream among the inputs (`-`, a FIFO) is read once, before anything else, into a copy
/// that is converted as a file (its output named after it, "stdin" for `-`); one that cannot be
/// read is said and left out. Returns how many were left out.
size_t readStreams(std::vector<std::string>& files) {
    size_t unread = 0;
    for (std::string& file : files) {
        if (!isStream(file)) continue;
        std::string error;
        const std::string copy = spoolInput(file, error);
        if (copy.empty()) {
            reportError(error);
            ++unread;
            file.clear();
        } else {
            file = copy;
        }
    }
    std::erase(files, std::string());
    return unread;
}

/// The output folder, made when missing (a dry run says it would be); false, said, when it
/// cannot be.
bool outputFolderReady(const std::string& folder, const zelhost::FileFacts& facts, bool dryRun) {
    if (facts.kind == zelhost::FileKind::Missing && dryRun) {
        std::printf("would make the folder %s\n", folder.c_str());
    } else if (facts.kind == zelhost::FileKind::Missing) {
        std::error_code ec;
        fs::create_directories(pathOf(folder), ec);
        if (ec) {
            reportError(folder + ": cannot make the folder: " + ec.message());
            return false;
        }
    } else if (facts.kind != zelhost::FileKind::Directory) {
        reportError(folder + ": not a folder");
        return false;
    }
    return true;
}

/// The conversions of a batch, and the inputs refused or skipped on the way. Every check looks a
/// file up once: the inputs by who they are, the outputs by name, so that a re-run over
/// thousands of existing outputs costs what a fresh run does.
class JobList {
public:
    JobList(const std::vector<std::string>& files, const ConvertOptions& options, const std::string& folder)
        : files_(files), options_(options), folder_(folder) {
        for (size_t i = 0; i < files_.size(); ++i) {
            zelhost::FileIdentity id;
            if (zelhost::fileIdentity(files_[i], id)) inputs_.emplace(id, i);
        }
        for (size_t index = 0; index < files_.size(); ++index) add(index);
    }
    std::vector<Job> jobs;
    size_t refused = 0;
    size_t skipped = 0;

private:
    /// The job of input `index`, unless it is refused or skipped (and said to be).
    void add(size_t index) {
        const std::string& input = files_[index];
        if (!inputReadable(input)) {
            ++refused;
            return;
        }
        // A file named twice (by the same name or another) is converted once, and said once.
        if (zelhost::FileIdentity id; zelhost::fileIdentity(input, id))
            if (auto first = inputs_.find(id); first != inputs_.end() && first->second != index) {
                reportError(input + ": skipped: named already, as " + files_[first->second]);
                ++skipped;
                return;
            }
        Job job;
        if (!name(input, job)) return;
        if (!outputFree(input, job)) return;
        outputs_.emplace(outputKey(job.output), input);
        jobs.push_back(std::move(job));
    }

    /// The job's input, type and output name; false, said and counted, when the type cannot be told.
    bool name(const std::string& input, Job& job) {
        job.input = input;
        job.to = options_.to;
        job.weight = std::max(1.0, static_cast<double>(zelhost::fileFacts(input).size));
        if (!job.to.empty()) {
            job.output = joinedPath(folder_, textOf(outputName(input).replace_extension(extensionFor(job.to))));
            return true;
        }
        // Without --to each file keeps its type, and so its name.
        ZelId agent{};
        if (ZelResult r = zelhost::agentForFile(input, agent); r < 0) {
            reportImportFailure(input, r);
            ++refused;
            return false;
        }
        job.to = typeOf(agent);
        fs::path named = outputName(input);
        if (!named.has_extension()) named.replace_extension(extensionFor(job.to));  // a stream's
        job.output = joinedPath(folder_, textOf(named));
        return true;
    }

    /// Whether the job's output may be written; false, said and counted, when not.
    bool outputFree(const std::string& input, const Job& job) {
        zelhost::FileIdentity there;
        const bool exists = zelhost::fileIdentity(job.output, there);
        // An output that is there is never touched with --no-clobber, whatever else holds.
        if (options_.noClobber && exists) {
            reportError(input + ": skipped: " + job.output + " exists (--no-clobber)");
            ++skipped;
            return false;
        }
        // Two conversions into one file would leave the one that ended last; one into a file
        // another reads would change that file under it. Every output is in the one folder, so
        // two meet exactly when their names do.
        if (auto same = outputs_.find(outputKey(job.output)); same != outputs_.end()) {
            reportError(input + ": not converted: " + job.output + " is already the output of " + same->second);
            ++refused;
            return false;
        }
        // Nor into any input, its own included: the folder of the inputs as -o would otherwise
        // replace the originals. Another name for the same file counts as the same file.
        if (auto read = exists ? inputs_.find(there) : inputs_.end(); read != inputs_.end()) {
            reportError(input + ": not converted: " + job.output + " is the input " + files_[read->second]);
            ++refused;
            return false;
        }
        return true;
    }

    const std::vector<std::string>& files_;
    const ConvertOptions& options_;
    const std::string& folder_;
    std::unordered_map<zelhost::FileIdentity, size_t, zelhost::FileIdentityHash> inputs_;
    std::unordered_map<std::string, std::string> outputs_;  ///< each output's name: the input converted into it
};

}  // namespace

void forwardOptions(const Command& command, const std::vector<std::string>& skipped, std::vector<std::string>& args) {
    for (const Option& option : command.options()) {
        const std::string name = option.name();
        if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        for (const GivenOption& given : command.given()) {
            if (given.option != &option) continue;
            if (option.kind != ValueKind::Flag) {
                args.push_back(name);
                args.emplace_back(given.value);
            } else {
                // A flag takes a value only after '=' ("--dry-run=no").
                args.push_back(given.withValue ? name + "=" + std::string(given.value) : name);
            }
        }
    }
}

int runBatch(const Command& app, const Command& convert, const ModuleOptions& modules, const ConvertOptions& options,
             const BatchOptions& batch) {
    {
        // A module that cannot be loaded is said once, not once for every file.
        zelhost::Host host;
        if (!openSession(host, modules, false)) return kExitFailure;
    }
    std::vector<std::string> files = batch.files;
    const size_t unread = readStreams(files);
    const std::string& folder = batch.outputFolder;
    const zelhost::FileFacts facts = zelhost::fileFacts(folder);
    if (!outputFolderReady(folder, facts, options.dryRun)) return kExitFailure;
    JobList list(files, options, folder);

    std::vector<std::string> common = {ownProgramPath(), "convert"};
    forwardOptions(app, {"--help", "--version"}, common);
    forwardOptions(convert, {"--help", "--output-dir", "--jobs", "--to", "--quiet", "--report-progress", kWorkerOption},
                   common);
    // A dry run makes no folder: its conversions are told that the real run would.
    if (options.dryRun && facts.kind == zelhost::FileKind::Missing) common.emplace_back(kFolderToBeMadeOption);
    unsigned most = batch.jobs > 0 ? batch.jobs : std::max(1u, std::thread::hardware_concurrency());
    most = static_cast<unsigned>(std::min<size_t>(most, Children::most()));
    Batch run(std::move(list.jobs), unread + list.refused, list.skipped, !options.quiet && stderrIsTerminal());
    run.dryRun_ = options.dryRun;
    const int status = run.run(common, most);
    removeSpooledInput();
    return status;
}

void addBatchOptions(Command& convert, ConvertOptions& options, BatchOptions& batch) {
    convert.add(
        Positional{.name = "FILES",
                   .help = "IN OUT: the sound file to read and the file to write; with -o DIR: the sound files to read",
                   .all = &batch.files});
    convert.add(Option{.shortName = 'o',
                       .longName = "--output-dir",
                       .valueName = "DIR",
                       .typeName = "DIR",
                       .help = "convert every file into DIR (made when missing), each named after its input with the "
                               "extension of --to (without --to each keeps its type and name)",
                       .kind = ValueKind::Text,
                       .text = &batch.outputFolder});
    convert.add(Option{.longName = "--resource",
                       .valueName = "ID|NAME",
                       .help = "of a resource file, the 'snd ' resource to convert, by its ID or name (with -o DIR "
                               "every 'snd ' resource is converted unless one is picked)",
                       .kind = ValueKind::Text,
                       .text = &batch.resource});
    convert.add(Option{.longName = "--resource-id",
                       .valueName = "ID",
                       .help = "with --to rsrc, appledouble or macbinary: the ID of the 'snd ' resource written (the "
                               "next inputs take the IDs after it; default 128)",
                       .kind = ValueKind::Int,
                       .number = &batch.resourceId});
    convert.add(Option{.longName = "--resource-name",
                       .valueName = "NAME",
                       .help = "with --to rsrc, appledouble or macbinary: the name of the 'snd ' resource (default: "
                               "the input's file name without its extension)",
                       .kind = ValueKind::Text,
                       .text = &batch.resourceName});
    convert.add(Option{.shortName = 'j',
                       .longName = "--jobs",
                       .valueName = "N",
                       .help = "with -o: how many conversions run at once, each in a worker process that converts one "
                               "file after another, 1 to 1024 (default: one per core)",
                       .kind = ValueKind::Unsigned,
                       .check = ValueCheck::Range,
                       .low = 1,
                       .high = 1024,
                       .count = &batch.jobs});
    // Between a batch and the workers it runs, which take their files on standard input.
    convert.add(Option{.longName = kWorkerOption, .kind = ValueKind::Text, .text = &batch.worker});
    convert.add(Option{.shortName = 'q',
                       .longName = "--quiet",
                       .help = "no progress display on the terminal",
                       .flag = &options.quiet});
    convert.add(Option{.shortName = 'n',
                       .longName = "--no-clobber",
                       .help = "never replace an existing OUT; with -o, files whose output exists are skipped",
                       .flag = &options.noClobber});
    convert.add(Option{.shortName = 'f',
                       .longName = "--force",
                       .help = "replace a write-protected OUT, as cp -f does (it stays write-protected)",
                       .flag = &options.force});
    convert.add(Option{.longName = "--dry-run",
                       .help = "say what would be written, from the records, and write nothing",
                       .flag = &options.dryRun});
    // Between a batch and the conversions it runs.
    convert.add(Option{.longName = "--report-progress", .flag = &options.reportProgress});
    convert.add(Option{.longName = kFolderToBeMadeOption, .flag = &options.folderToBeMade});
}

}  // namespace zelsound
