#include "host/streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host/utf8.h"

namespace zelhost {
namespace {

// One host runs on one thread; the text stays until the next failure replaces it.
std::string& lastError() {
    static std::string text;
    return text;
}

void noteFailure() { lastError() = std::strerror(errno); }

// 64-bit positions on every platform: Windows' `long` has 32 bits, and fseek/ftell with it
// fail on files of 2^31 bytes or more.
int seekTo(std::FILE* f, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(f, offset, whence);
#else
    return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

int64_t tellOf(std::FILE* f) {
#if defined(_WIN32)
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

unsigned long g_shrunkReads = 0;

}  // namespace

const char* const kShrunkMessage = "the file became shorter while it was read";

unsigned long shrunkReads() { return g_shrunkReads; }
void resetShrunkReads() { g_shrunkReads = 0; }

std::string lastFileError() { return lastError(); }

// --- StreamBase -------------------------------------------------------------------------

ZelResult ZEL_CALL StreamBase::Open(int32_t mode, int32_t flags) {
    if (open_) return kResultStreamAlreadyOpen;
    if (mode != kModeRead && mode != kModeUpdate && mode != kModeCreate) return kResultInvalidArgument;
    if (fault()) return kResultFaultInjected;
    if (ZelResult r = doOpen(mode); r < 0) return r;
    open_ = true;
    mode_ = mode;
    flags_ = flags;
    position_ = 0;
    return kResultOk;
}

ZelResult ZEL_CALL StreamBase::Close() {
    if (!open_) return kResultStreamNotOpen;
    open_ = false;
    return doClose();
}

ZelResult StreamBase::readHere(void* buffer, uint32_t count, uint32_t* actualOut, uint32_t& got) {
    got = 0;
    if (actualOut) *actualOut = 0;
    if (!open_) return kResultStreamNotOpen;
    if (!buffer && count) return kResultInvalidArgument;
    if (fault()) return kResultFaultInjected;
    ZelResult r = doRead(position_, buffer, count, got);
    if (actualOut) *actualOut = got;
    return r;
}

ZelResult ZEL_CALL StreamBase::Read(void* buffer, uint32_t count, uint32_t* actualOut) {
    uint32_t got = 0;
    ZelResult r = readHere(buffer, count, actualOut, got);
    position_ += got;
    if (r < 0) return r;
    return got < count ? kResultEndOfStream : kResultOk;
}

// The same bytes as Read, without moving on and without failing a short read.
ZelResult ZEL_CALL StreamBase::ReadAhead(void* buffer, uint32_t count, uint32_t* actualOut) {
    uint32_t got = 0;
    return readHere(buffer, count, actualOut, got);
}

ZelResult ZEL_CALL StreamBase::Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) {
    if (acceptedOut) *acceptedOut = 0;
    if (!open_) return kResultStreamNotOpen;
    if (mode_ == kModeRead) return kResultInvalidArgument;
    if (!buffer && count) return kResultInvalidArgument;
    if (fault()) return kResultFaultInjected;
    if (count > std::numeric_limits<uint32_t>::max() - position_) return kResultIoError;
    if (ZelResult r = doWrite(position_, buffer, count); r < 0) return r;
    position_ += count;
    if (acceptedOut) *acceptedOut = count;
    return kResultOk;
}

ZelResult ZEL_CALL StreamBase::GetPosition(uint32_t* positionOut) {
    if (!positionOut) return kResultInvalidArgument;
    if (!open_) return kResultStreamNotOpen;
    if (fault()) return kResultFaultInjected;
    *positionOut = position_;
    return kResultOk;
}

ZelResult ZEL_CALL StreamBase::SetPosition(uint32_t position) {
    if (!open_) return kResultStreamNotOpen;
    if (fault()) return kResultFaultInjected;
    // Positions past the end are allowed; reads there deliver nothing.
    position_ = position;
    return kResultOk;
}

ZelResult ZEL_CALL StreamBase::GetEnd(uint32_t* endOut) {
    if (!endOut) return kResultInvalidArgument;
    if (fault()) return kResultFaultInjected;
    return doEnd(*endOut);
}

ZelResult ZEL_CALL StreamBase::Flush() {
    if (!open_) return kResultStreamNotOpen;
    if (fault()) return kResultFaultInjected;
    return doFlush();
}

ZelResult ZEL_CALL StreamBase::GetModes(int32_t* modeOut, int32_t* flagsOut) {
    if (modeOut) *modeOut = mode_;
    if (flagsOut) *flagsOut = flags_;
    return kResultOk;
}

// --- MemoryStream -----------------------------------------------------------------------

ZelResult MemoryStream::doOpen(int32_t mode) {
    if (mode == kModeCreate) bytes_.clear();
    return kResultOk;
}

ZelResult MemoryStream::doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    if (position >= bytes_.size()) return kResultOk;
    size_t available = bytes_.size() - position;
    got = static_cast<uint32_t>(available < count ? available : count);
    if (got) std::memcpy(buffer, bytes_.data() + position, got);
    return kResultOk;
}

ZelResult MemoryStream::doWrite(uint32_t position, const void* buffer, uint32_t count) {
    size_t end = static_cast<size_t>(position) + count;
    if (end > bytes_.size()) bytes_.resize(end);
    if (count) std::memcpy(bytes_.data() + position, buffer, count);
    return kResultOk;
}

ZelResult MemoryStream::doEnd(uint32_t& end) {
    end = static_cast<uint32_t>(bytes_.size());
    return kResultOk;
}

// --- FileStream -------------------------------------------------------------------------

#if defined(_WIN32)
namespace {

/// The errno for what the system said of a file that could not be opened.
int errnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EIO;
    }
}

/// A file opened to be read as POSIX opens one: it may be removed meanwhile, and then goes when
/// the last reader closes it, so that what a stopped run leaves (the copy of standard input the
/// module is reading) can be removed at once.
std::FILE* openToRead(const std::string& path) {
    const HANDLE h =
        CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) (void)_close(fd);
    return file;
}

}  // namespace
#endif

#if defined(_WIN32)
std::string windowsErrorText(unsigned long code) {
    // The common causes in the words strerror gives the same causes elsewhere, so that a message
    // reads the same on every system.
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "Permission denied (another program has the file open)";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "File exists";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        case ERROR_FILENAME_EXCED_RANGE:
            return "File name too long";
        case ERROR_DIRECTORY:
            return "Not a directory";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "Cannot allocate memory";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return "the file name is not valid (a Windows name holds none of < > : \" | ? *)";
        case ERROR_BAD_DEV_TYPE:
            return "the name is a device's (CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with any extension, "
                   "are kept for devices)";
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_NETPATH:
            return "the network path is not found";
        case ERROR_NOT_READY:
            return "the drive is not ready";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        case ERROR_NOT_SAME_DEVICE:
            return "the folders are on different drives";
        case ERROR_MOD_NOT_FOUND:
            return "the DLL, or one it needs, is not found";
        case ERROR_BAD_EXE_FORMAT:
            return "not a DLL this program can load (a 32-bit program loads only 32-bit DLLs, a 64-bit one only "
                   "64-bit ones)";
        case ERROR_PROC_NOT_FOUND:
            return "a function the DLL needs is not found";
        default:
            break;
    }
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = n > 0 && text ? narrow(std::wstring(text, n)) : std::string();
    if (text) (void)LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    const std::string number = "Windows error " + std::to_string(code);
    return said.empty() ? number : said + " (" + number + ")";
}
#endif

std::FILE* openFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
    if (std::strcmp(mode, "rb") == 0) return openToRead(path);
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

namespace {

/// A file opened to be written from its start, as "w+b" opens it: made, or emptied. One that is
/// empty already is not truncated again: ext4 writes a file out in full when it is closed after
/// being truncated to nothing (its guard for programs that rewrite a file in place), which made
/// closing every output, a temporary file made empty a moment before, wait some 50 ms per
/// 100 MB.
std::FILE* createFile(const std::string& path) {
#if defined(_WIN32)
    return openFile(path, "w+b");
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat facts {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &facts) == 0 && (facts.st_size == 0 || ::ftruncate(fd, 0) == 0))
        file = ::fdopen(fd, "w+b");  // takes the descriptor as it is: no truncation
    if (!file) {
        const int error = errno;
        (void)::close(fd);
        errno = error;
    }
    return file;
#endif
}

}  // namespace

FileStream::~FileStream() {
    // Only an abandoned stream is still open here; Close is where a failed close is reported.
    if (file_) (void)std::fclose(file_);
}

ZelResult FileStream::doOpen(int32_t mode) {
    file_ = mode == kModeRead     ? openFile(path_, "rb")
            : mode == kModeUpdate ? openFile(path_, "r+b")
                                  : createFile(path_);
    filePosition_ = -1;
    if (!file_) {
        noteFailure();
        return kResultIoError;
    }
    // What a read may expect to find: another program that truncates the file meanwhile makes
    // reads end early, which is a failure, not the end of the sound.
    sizeAtOpen_ = -1;
    if (mode == kModeRead && seekTo(file_, 0, SEEK_END) == 0) sizeAtOpen_ = tellOf(file_);
    if (seekTo(file_, 0, SEEK_SET) != 0) sizeAtOpen_ = -1;
    // The C library's default buffer is one page: the writers' 2048-byte pieces and the
    // filters' 32 KiB reads then cost a system call every 4 KiB. With 128 KiB a file of 100 MB
    // takes some 800 calls instead of 26000, and the kernel's work per call, not the copying,
    // was what a byte-swapping copy spent beyond a plain one.
    // (The C library takes a size only with a buffer of the caller's.)
    // Left unset: the C library writes a buffer before it reads it, and zeroing 128 KB is a
    // tenth of what a short run of the tool does.
    if (!buffer_) buffer_.reset(new char[kFileBufferBytes]);  // NOLINT(cppcoreguidelines-owning-memory)
    (void)std::setvbuf(file_, buffer_.get(), _IOFBF, kFileBufferBytes);
    return kResultOk;
}

ZelResult FileStream::doClose() {
    if (!file_) return kResultOk;
    int failed = std::fclose(file_);
    file_ = nullptr;
    if (failed) noteFailure();
    return failed ? kResultIoError : kResultOk;
}

// A seek empties the C library's buffer, so sequential reads and writes, the usual case, do
// without one. Switching between reading and writing needs a seek between them all the same.
ZelResult FileStream::moveTo(uint32_t position, Direction direction) {
    if (!file_) return kResultStreamNotOpen;
    if (filePosition_ == static_cast<int64_t>(position) && direction == lastDirection_) return kResultOk;
    filePosition_ = -1;
    if (seekTo(file_, position, SEEK_SET) != 0) return kResultIoError;
    filePosition_ = position;
    lastDirection_ = direction;
    return kResultOk;
}

ZelResult FileStream::doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    if (ZelResult r = moveTo(position, Direction::Reading); r < 0) return r;
    got = static_cast<uint32_t>(std::fread(buffer, 1, count, file_));
    filePosition_ += got;
    if (got < count) {
        filePosition_ = -1;  // at the end or after an error the next access seeks again
        if (std::ferror(file_)) return kResultIoError;
        if (sizeAtOpen_ >= 0 && static_cast<int64_t>(position) + got < sizeAtOpen_) {
            ++g_shrunkReads;
            lastError() = kShrunkMessage;
            return kResultIoError;
        }
    }
    return kResultOk;
}

ZelResult FileStream::doWrite(uint32_t position, const void* buffer, uint32_t count) {
    if (ZelResult r = moveTo(position, Direction::Writing); r < 0) return r;
    if (count && std::fwrite(buffer, 1, count, file_) != count) {
        noteFailure();
        filePosition_ = -1;
        return kResultIoError;
    }
    filePosition_ += count;
    if (observer_ && *observer_ && !(*observer_)(count)) return kResultIoError;
    return kResultOk;
}

namespace {

// A size past 32 bits taken modulo 2^32 would pass for a small file with wrong sizes; an
// error is the only truthful answer a 32-bit stream can give.
ZelResult endFromSize(int64_t size, uint32_t& end) {
    if (size < 0) return kResultIoError;
    if (static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) return kResultIoError;
    end = static_cast<uint32_t>(size);
    return kResultOk;
}

}  // namespace

ZelResult FileStream::doEnd(uint32_t& end) {
    if (file_) {
        filePosition_ = -1;
        if (seekTo(file_, 0, SEEK_END) != 0) return kResultIoError;
        const int64_t size = tellOf(file_);
        return endFromSize(size, end);
    }
    std::FILE* f = openFile(path_, "rb");
    if (!f) return kResultIoError;
    const int64_t size = seekTo(f, 0, SEEK_END) == 0 ? tellOf(f) : -1;
    (void)std::fclose(f);  // opened for reading only
    return endFromSize(size, end);
}

ZelResult FileStream::doFlush() {
    if (file_ && std::fflush(file_) != 0) return kResultIoError;
    return kResultOk;
}

FileFacts fileFacts(const std::string& path) {
    FileFacts facts;
#if defined(_WIN32)
    struct _stat64 st {};
    if (_wstat64(widen(path).c_str(), &st) != 0) return facts;
    const auto type = st.st_mode & _S_IFMT;
    if (type == _S_IFREG) {
        facts.kind = FileKind::Regular;
    } else if (type == _S_IFDIR) {
        facts.kind = FileKind::Directory;
        facts.what = "a directory";
    } else {
        facts.kind = FileKind::Other;
        facts.what = type == _S_IFCHR ? "a device" : "not a regular file";
    }
#else
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return facts;
    if (S_ISREG(st.st_mode)) {
        facts.kind = FileKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        facts.kind = FileKind::Directory;
        facts.what = "a directory";
    } else {
        facts.kind = FileKind::Other;
        facts.what = S_ISFIFO(st.st_mode)                         ? "a FIFO"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                  : "not a regular file";
    }
#endif
    facts.size = facts.kind == FileKind::Regular ? static_cast<uint64_t>(st.st_size) : 0;
    return facts;
}

bool fileIdentity(const std::string& path, FileIdentity& identity) {
#if defined(_WIN32)
    // Windows' stat gives no file index; the handle's information does. Opened for no access at
    // all, so that a file in use or a folder is looked at too.
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    identity.names = info.nNumberOfLinks;
#else
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    identity.volume = static_cast<uint64_t>(st.st_dev);
    identity.index = static_cast<uint64_t>(st.st_ino);
    identity.names = static_cast<uint64_t>(st.st_nlink);
#endif
    return true;
}

bool createNewFile(const std::string& path, std::string& error) {
#if defined(_WIN32)
    int fd = _wopen(widen(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    const bool made = fd >= 0 && _close(fd) == 0;
#else
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    const bool made = fd >= 0 && close(fd) == 0;
#endif
    if (!made) {
        noteFailure();
        error = "cannot create " + path + ": " + lastError();
    }
    return made;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
#if defined(_WIN32)
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return true;
    const DWORD code = GetLastError();
    // Said as what it is: nothing was there to replace.
    const bool there = GetFileAttributesW(widen(to).c_str()) != INVALID_FILE_ATTRIBUTES;
    error = (there ? "cannot replace " : "cannot create ") + to + ": " + windowsErrorText(code);
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "cannot replace " + to + ": " + std::strerror(errno);
    return false;
#endif
}

void removeFile(const std::string& path) {
#if defined(_WIN32)
    (void)_wremove(widen(path).c_str());
#else
    (void)std::remove(path.c_str());
#endif
}

// --- Stream services --------------------------------------------------------------------

int32_t FormatCodeTable::codeFor(const std::string& name) {
    auto it = codes_.find(name);
    if (it != codes_.end()) return it->second;
    // Registered formats get codes from 0xC000 upwards, like a platform's registered
    // clipboard formats.
    int32_t code = 0xC000 + static_cast<int32_t>(codes_.size());
    codes_.emplace(name, code);
    return code;
}

std::string FormatCodeTable::nameOf(int32_t code) const {
    for (const auto& [name, c] : codes_)
        if (c == code) return name;
    return {};
}

ZelResult ZEL_CALL StreamMaker::MakeStream(IZelUnknown* source, ZelStreamRequest* request, IZelStream** streamOut) {
    if (!streamOut) return kResultInvalidArgument;
    *streamOut = nullptr;
    if (!source || !request) return kResultInvalidArgument;
    // The request names the data's clipboard format by a code these services handed out.
    if (codes_.nameOf(request->formatCode & 0xFFFF).empty()) return kResultInvalidArgument;
    ZelResult r = kResultOk;
    if (auto stream = zel::query<IZelStream>(source, &r); r >= 0) {
        *streamOut = stream.detach();
        return r;
    }
    auto file = zel::query<IZelFileSource>(source, &r);
    if (r < 0) return r;
    *streamOut = new FileStream(counts(), faults_, file->Path());
    return kResultOk;
}

ZelResult ZEL_CALL StreamMaker::MakeFileStream(const char* fileSpec, IZelStream** streamOut) {
    if (!streamOut) return kResultInvalidArgument;
    *streamOut = nullptr;
    if (!fileSpec) return kResultInvalidArgument;
    *streamOut = new FileStream(counts(), faults_, fileSpec, observer_);
    return kResultOk;
}

ZelResult ZEL_CALL FormatCodes::CodeForName(const char* name, int32_t* codeOut) {
    if (!name || !codeOut) return kResultInvalidArgument;
    // Only the low 16 bits are the code; the caller's upper bits stay.
    *codeOut = static_cast<int32_t>((static_cast<uint32_t>(*codeOut) & 0xFFFF0000u) |
                                    (static_cast<uint32_t>(codes_.codeFor(name)) & 0xFFFFu));
    return kResultOk;
}

}  // namespace zelhost
