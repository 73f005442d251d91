#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <initializer_list>

#include "platform/processor.h"
#include "platform/wide_names.h"

// The C runtime expands wildcards in the arguments (flight*.txt) as a shell
// would; a pattern that matches nothing stays as typed.
extern "C" {
int _dowildcard = -1;
}

namespace quorvel::platform {

namespace {

// File names are WTF-8 inside the programs (wide_names.h) and
// UTF-16 for the system. The longest path Windows takes is 32767 units.
constexpr std::size_t wide_path_capacity = 32768;
wchar_t wide_path[wide_path_capacity];

const wchar_t* widen(const char* path, int& error) {
    const NameConversion converted = bytes_to_wide(path, wide_path, wide_path_capacity);
    if (converted.error != 0) {
        error = converted.error;
        return nullptr;
    }
    return wide_path;
}

// _wopen refuses a folder as it refuses a file it may not open; the reason
// given is the one POSIX systems give.
int open_error(const wchar_t* wide) {
    const int error = errno;
    const DWORD attributes = ::GetFileAttributesW(wide);
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    return error;
}

// The arguments in UTF-8: room for the longest command line Windows passes,
// and for the many names a wildcard can expand to.
constexpr std::size_t argument_bytes = std::size_t{1} << 20;
constexpr int argument_capacity = 8192;
char argument_text[argument_bytes];
char* arguments[argument_capacity + 1];

void fill_if_closed(int fd, int flags) {
    if (::_get_osfhandle(fd) >= 0) {
        return;
    }
    const int opened = ::_open("NUL", flags | _O_BINARY);
    if (opened >= 0 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
    }
}

// The run's output, for close_output.
int output_fd = -1;
const char* output_path = nullptr;
bool output_created = false;
FileInfo output_identity;

unsigned int request_size(std::size_t size) {
    return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

}  // namespace

// NUL has no file identity, so a name can never be mistaken for it.
bool is_standard_placeholder(const FileInfo& /*info*/) { return false; }

int start(const char* name, int argc, wchar_t** argv, ProgramMain program) {
    fill_if_closed(standard_input, _O_WRONLY);
    fill_if_closed(standard_output, _O_RDONLY);
    fill_if_closed(standard_error, _O_RDONLY);
    // Records flow through standard input as raw bytes (CR LF and 1A occur in
    // them); console text gets its CR LF from write_text.
    for (const int fd : {standard_input, standard_output, standard_error}) {
        ::_setmode(fd, _O_BINARY);
    }

    // Only a wildcard over a huge folder can go past this room; no argument
    // is then dropped or cut without a word.
    bool fits = argc <= argument_capacity;
    std::size_t used = 0;
    for (int i = 0; fits && i < argc; ++i) {
        const NameConversion converted = wide_to_bytes(argv[i], argument_text + used, argument_bytes - used);
        fits = converted.error == 0;
        arguments[i] = argument_text + used;
        used += converted.length + 1;
    }
    if (!fits) {
        char message[128];
        const int length = std::snprintf(message, sizeof message, "%s: the arguments are too long\n", name);
        write_text(standard_error, message, length > 0 ? static_cast<std::size_t>(length) : 0);
        return 1;
    }
    arguments[argc] = nullptr;
    use_double_precision();
    return program(argc, arguments);
}

int open_read(const char* path, int& error) {
    const wchar_t* wide = widen(path, error);
    if (wide == nullptr) {
        return -1;
    }
    const int fd = ::_wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    error = fd < 0 ? open_error(wide) : 0;
    return fd;
}

// Ctrl-C, Ctrl-Break and closing the console end the program as Windows
// ends any console program; nothing is caught. A broken pipe is a failed
// write on Windows anyway.
void catch_signals() {}

int open_output(const char* path, bool& created, bool& busy, int& error) {
    created = false;
    busy = false;
    const wchar_t* wide = widen(path, error);
    if (wide == nullptr) {
        return -1;
    }
    // Shared for reading only: while this run writes the file, no other
    // program may open it for writing. Made with _O_EXCL, a file is known to
    // be this run's own; a name that vanishes in between is tried again.
    constexpr int flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt < 4) {
            if (::_wsopen_s(&fd, wide, flags | _O_CREAT | _O_EXCL, _SH_DENYWR, _S_IREAD | _S_IWRITE) == 0) {
                created = true;
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        if (::_wsopen_s(&fd, wide, attempt < 4 ? flags : flags | _O_CREAT, _SH_DENYWR, _S_IREAD | _S_IWRITE) == 0 ||
            errno != ENOENT || attempt >= 4) {
            break;
        }
    }
    if (fd < 0) {
        if (_doserrno == ERROR_SHARING_VIOLATION) {
            busy = true;
            error = 0;
        } else {
            error = open_error(wide);
        }
        return -1;
    }
    output_fd = fd;
    output_path = path;
    output_created = created;
    output_identity = FileInfo{};
    file_info(fd, output_identity);
    error = 0;
    return fd;
}

// Nothing is held back: no signal is caught (catch_signals).
void hold_signals() {}
void begin_records(std::uint64_t /*record_size*/) {}
bool termination_pending() { return false; }
// Every read from a pipe or a console counts as one that may wait.
bool input_ready(int /*fd*/) { return false; }
long long read_waiting(int fd, void* data, std::size_t size) { return read_some(fd, data, size); }
void end_records() {}

// A named pipe opens at once on Windows; there is no FIFO in the file system.
int await_writer(int /*fd*/) { return 0; }

int close_output(bool discard) {
    // Another program may have written in the file since this run made it.
    const bool empty = ::_filelengthi64(output_fd) == 0;
    const int result = close(output_fd);
    if (discard && output_created && empty) {
        // Removed only while the name still names the file this run made.
        int error = 0;
        const int check = open_read(output_path, error);
        if (check >= 0) {
            FileInfo named;
            const bool same = file_info(check, named) == 0 && same_file(named, output_identity);
            ::_close(check);
            const wchar_t* wide = same ? widen(output_path, error) : nullptr;
            if (wide != nullptr) {
                ::_wunlink(wide);
            }
        }
    }
    return result;
}

int truncate(int fd, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(LLONG_MAX)) {
        return EFBIG;
    }
    return ::_chsize_s(fd, static_cast<long long>(length));
}

long long read_some(int fd, void* data, std::size_t size) { return ::_read(fd, data, request_size(size)); }

long long write_some(int fd, const void* data, std::size_t size) {
    return ::_write(fd, data, request_size(size));
}

int close(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

int file_info(int fd, FileInfo& info) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    info = FileInfo{};
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR: info.kind = FileKind::character_device; break;
        case FILE_TYPE_PIPE: info.kind = FileKind::pipe; break;
        case FILE_TYPE_DISK: info.kind = FileKind::regular; break;
        default: info.kind = FileKind::other; break;
    }
    // Volume serial number and file index name a file on Windows as device
    // and inode do on POSIX; pipes and consoles have none.
    BY_HANDLE_FILE_INFORMATION details;
    if (info.kind == FileKind::regular) {
        // Without its identity a file could not be told from the input.
        if (!::GetFileInformationByHandle(handle, &details)) {
            return EIO;
        }
        if ((details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            info.kind = FileKind::directory;
        }
        info.has_identity = true;
        info.volume = details.dwVolumeSerialNumber;
        info.index = (std::uint64_t{details.nFileIndexHigh} << 32) | details.nFileIndexLow;
    }
    return 0;
}

int write_text(int fd, const char* text, std::size_t size) {
    // Converted in pieces small enough that a message line goes out in one write.
    static char converted[2 * 32768];
    while (size > 0) {
        std::size_t length = 0;
        std::size_t taken = 0;
        for (; taken < size && taken < sizeof converted / 2; ++taken) {
            if (text[taken] == '\n') {
                converted[length++] = '\r';
            }
            converted[length++] = text[taken];
        }
        if (const int error = write_all(fd, converted, length); error != 0) {
            return error;
        }
        text += taken;
        size -= taken;
    }
    return 0;
}

}  // namespace quorvel::platform
