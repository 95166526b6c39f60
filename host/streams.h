// The host's byte streams, file sources and stream-services class.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/faults.h"
#include "host/host_ids.h"
#include "host/host_object.h"

namespace zelhost {

/// Open modes of the host's streams.
enum StreamMode : int32_t {
    kModeRead = 0,    ///< existing data, read only
    kModeUpdate = 1,  ///< existing data, read and write
    kModeCreate = 2,  ///< created empty (truncated) for writing
};

/// Behaviour common to the host's streams: Read fails with kResultEndOfStream, reporting the
/// bytes it did read, when fewer than asked remain; ReadAhead reads the same bytes without
/// moving the position and succeeds with what is there.
class StreamBase : public HostObject<IZelStream> {
public:
    ZelResult ZEL_CALL Open(int32_t mode, int32_t flags) override;
    ZelResult ZEL_CALL Close() override;
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override;
    ZelResult ZEL_CALL ReadAhead(void* buffer, uint32_t count, uint32_t* actualOut) override;
    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) override;
    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override;
    ZelResult ZEL_CALL SetPosition(uint32_t position) override;
    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override;
    ZelResult ZEL_CALL Flush() override;
    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override;

protected:
    StreamBase(LiveCounts& counts, Faults* faults) : HostObject(counts, zel::kIidStream), faults_(faults) {}

    virtual ZelResult doOpen(int32_t mode) = 0;
    virtual ZelResult doClose() = 0;
    /// Reads up to `count` bytes at `position`; `got` receives how many.
    virtual ZelResult doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) = 0;
    virtual ZelResult doWrite(uint32_t position, const void* buffer, uint32_t count) = 0;
    virtual ZelResult doEnd(uint32_t& end) = 0;
    virtual ZelResult doFlush() { return kResultOk; }

private:
    bool fault() { return faults_ != nullptr && faults_->hit(FaultKind::Stream); }
    /// The checks and the read at the position shared by Read and ReadAhead.
    ZelResult readHere(void* buffer, uint32_t count, uint32_t* actualOut, uint32_t& got);

    Faults* faults_;
    bool open_ = false;
    int32_t mode_ = 0;
    int32_t flags_ = 0;
    uint32_t position_ = 0;
};

/// A stream over bytes in memory. The bytes stay after Close; Open in create mode empties them.
class MemoryStream final : public StreamBase {
public:
    MemoryStream(LiveCounts& counts, Faults* faults, std::vector<uint8_t> bytes = {})
        : StreamBase(counts, faults), bytes_(std::move(bytes)) {}
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    ZelResult doOpen(int32_t mode) override;
    ZelResult doClose() override { return kResultOk; }
    ZelResult doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) override;
    ZelResult doWrite(uint32_t position, const void* buffer, uint32_t count) override;
    ZelResult doEnd(uint32_t& end) override;

    std::vector<uint8_t> bytes_;
};

/// Told the size of every write to a file stream the host's stream services made. Answering
/// false fails that write with kResultIoError: the way a caller stops a conversion under way.
using WriteObserver = std::function<bool(uint32_t bytes)>;

/// The C library's buffer of each file stream.
inline constexpr size_t kFileBufferBytes = size_t{128} * 1024;

/// A stream over a file; nothing of the file is held in memory beyond the C library's buffer.
class FileStream final : public StreamBase {
public:
    FileStream(LiveCounts& counts, Faults* faults, std::string path, const WriteObserver* observer = nullptr)
        : StreamBase(counts, faults), path_(std::move(path)), observer_(observer) {}
    const std::string& path() const { return path_; }

private:
    ~FileStream() override;
    ZelResult doOpen(int32_t mode) override;
    ZelResult doClose() override;
    ZelResult doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) override;
    ZelResult doWrite(uint32_t position, const void* buffer, uint32_t count) override;
    ZelResult doEnd(uint32_t& end) override;
    ZelResult doFlush() override;

    enum class Direction { Reading, Writing };
    ZelResult moveTo(uint32_t position, Direction direction);

    std::string path_;
    const WriteObserver* observer_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  ///< the C library's buffer; it outlives file_
    int64_t filePosition_ = -1;       ///< where the C library's file position is; -1 when unknown
    int64_t sizeAtOpen_ = -1;         ///< the file's size when it was opened for reading; -1: not known
    Direction lastDirection_ = Direction::Reading;
};

/// What a name refers to, as far as reading it as a sound file goes.
enum class FileKind { Missing, Regular, Directory, Other };

/// A file's kind and, for a regular file, its size in 64 bits (the host's streams hold 32).
struct FileFacts {
    FileKind kind = FileKind::Missing;
    uint64_t size = 0;
    std::string what;  ///< for a kind other than Regular: "a directory", "a FIFO", "a device", ...
};
/// Looks at `path` without opening it, so a FIFO or a device is never read (a FIFO would block).
FileFacts fileFacts(const std::string& path);

/// The reason the last file operation of this host failed, as the system put it ("No space left
/// on device"); empty when none failed or the reason is not known.
std::string lastFileError();

/// The reason lastFileError gives when a file opened for reading ended before the size it had
/// when it was opened: another program made it shorter.
extern const char* const kShrunkMessage;
/// How many reads of this process found their file shorter than when it was opened.
unsigned long shrunkReads();
/// Starts the count again, for a process that converts one file after another.
void resetShrunkReads();

/// Who a file is, whatever name or link reaches it: its device and inode, on Windows its
/// volume's serial number and its index there.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t names = 0;  ///< how many names (hard links) the file has; not part of who it is
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};
struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const {
        return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};
/// The identity of the file `path` names (through links); false when there is none to look at.
bool fileIdentity(const std::string& path, FileIdentity& identity);

/// Creates `path` empty, failing if it exists. False with `error` set on failure.
bool createNewFile(const std::string& path, std::string& error);

/// Moves `from` over `to`, replacing it. False with `error` set on failure.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
/// Removes a file; a missing file is not an error.
void removeFile(const std::string& path);

/// Opens `path` with a UTF-8 name on every platform.
std::FILE* openFile(const std::string& path, const char* mode);

#if defined(_WIN32)
/// What Windows error `code` means, in words a user reads ("the file name is not valid"), as
/// strerror gives an errno's; a code without words of its own keeps its number.
std::string windowsErrorText(unsigned long code);
#endif

/// A source that names a file; the stream services make a file stream over it.
struct IZelFileSource : IZelUnknown {
    /// Slot 3. The file's path, borrowed: valid while the source lives.
    virtual const char* ZEL_CALL Path() = 0;
};

}  // namespace zelhost
ZEL_IID_OF(zelhost::IZelFileSource, zelhost::kIidFileSource);
namespace zelhost {

class FileSource final : public HostObject<IZelFileSource> {
public:
    FileSource(LiveCounts& counts, std::string path) : HostObject(counts, kIidFileSource), path_(std::move(path)) {}
    const char* ZEL_CALL Path() override { return path_.c_str(); }

private:
    std::string path_;
};

/// Clipboard format names and their codes, shared by one host's stream-services objects.
class FormatCodeTable {
public:
    int32_t codeFor(const std::string& name);
    /// The name of a code handed out, or empty.
    std::string nameOf(int32_t code) const;

private:
    std::map<std::string, int32_t> codes_;
};

/// IZelStreamMaker of the stream-services class. A source is either a host stream (the new
/// reference is to that same stream) or a file source (a new file stream over the file).
class StreamMaker final : public HostObject<IZelStreamMaker> {
public:
    StreamMaker(LiveCounts& counts, Faults* faults, FormatCodeTable& codes, const WriteObserver* observer = nullptr)
        : HostObject(counts, zel::kIidStreamMaker), faults_(faults), codes_(codes), observer_(observer) {}
    ZelResult ZEL_CALL Reserved3() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved4() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved5() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved6() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved7() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved8() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL MakeStream(IZelUnknown* source, ZelStreamRequest* request, IZelStream** streamOut) override;
    ZelResult ZEL_CALL MakeFileStream(const char* fileSpec, IZelStream** streamOut) override;

private:
    Faults* faults_;
    FormatCodeTable& codes_;
    const WriteObserver* observer_;
};

class FormatCodes final : public HostObject<IZelFormatCodes> {
public:
    FormatCodes(LiveCounts& counts, FormatCodeTable& codes) : HostObject(counts, zel::kIidFormatCodes), codes_(codes) {}
    ZelResult ZEL_CALL CodeForName(const char* name, int32_t* codeOut) override;

private:
    FormatCodeTable& codes_;
};

}  // namespace zelhost
