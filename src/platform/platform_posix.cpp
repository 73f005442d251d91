#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/processor.h"


namespace quorvel::platform {

namespace {

// The null devices put on closed standard descriptors, by identity.
FileInfo placeholders[3];
int placeholder_count = 0;

// A closed standard descriptor gets /dev/null opened against its direction:
// reading a closed standard output or writing a closed standard input still
// fails with EBADF, but no file the program opens can take that number.
void fill_if_closed(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    // Filled in ascending order, the lowest free number is fd itself.
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    if (file_info(fd, placeholders[placeholder_count]) == 0) {
        ++placeholder_count;
    }
}

// The run's output, as the signal handler sees it. Set with the signals
// blocked, so that a handler never sees it half changed.
enum OutputStage : int { no_output, untouched, records };
volatile sig_atomic_t output_stage = no_output;
int output_fd = -1;
const char* output_path = nullptr;
bool output_created = false;
bool output_regular = false;
bool output_may_wait = false;   // a pipe, a FIFO, a character device or a socket
bool output_in_pieces = false;  // a pipe, a FIFO or a socket: written in pieces of whole records
bool output_pipe = false;       // a pipe or a FIFO, whose writes of PIPE_BUF bytes or less go whole
std::uint64_t output_record_size = 1;
std::uint64_t piece_bytes_out = 0;   // bytes written in pieces since begin_records
bool output_nonblocking = false;     // the pipe output's writes made not to wait (write_piece)

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};
bool pipe_signal_deferred = false;   // SIGPIPE ignored here, not by whoever started the program

// The termination signals this program caught (not those ignored at
// start), and whether they are held back for the records (begin_records),
// with the mask they had before.
sigset_t caught_set;
bool signals_held = false;
sigset_t mask_before_records;

// Lets the caught signals through for the length of a call that may wait.
struct SignalsLetThrough {
    bool active;
    explicit SignalsLetThrough(bool wanted = true) : active(wanted && signals_held) {
        if (active) {
            ::sigprocmask(SIG_UNBLOCK, &caught_set, nullptr);
        }
    }
    ~SignalsLetThrough() {
        if (active) {
            const int error = errno;
            ::sigprocmask(SIG_BLOCK, &caught_set, nullptr);
            errno = error;
        }
    }
    SignalsLetThrough(const SignalsLetThrough&) = delete;
    SignalsLetThrough& operator=(const SignalsLetThrough&) = delete;
};

sigset_t termination_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : termination_signals) {
        ::sigaddset(&set, signal);
    }
    return set;
}

// Holds the termination signals back while the output's state changes.
struct SignalsHeld {
    sigset_t saved;
    SignalsHeld() {
        const sigset_t set = termination_set();
        ::sigprocmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Removes the output if this run created it, it is still empty and its name
// still names that file: another run may have opened the file before this
// one locked it, and written it whole, and another program may have put a
// file of its own under the name since. Async-signal-safe.
void remove_if_created() {
    struct stat opened {};
    struct stat named {};
    if (output_created && ::fstat(output_fd, &opened) == 0 && opened.st_size == 0 &&
        ::lstat(output_path, &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(output_path);
    }
}

// Ends the program by signal, as if it had never been caught or ignored.
// Async-signal-safe.
void end_by(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    // Within its handler the signal is blocked: let it through now.
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Leaves the output as a failed run leaves it, then ends the program by the
// signal as if it had had no handler. Only async-signal-safe calls.
void on_termination(int signal) {
    if (output_stage == untouched) {
        remove_if_created();
    } else if (output_stage == records && output_regular) {
        // The file offset is the end of what the writes put in the file; a
        // write the signal cut short leaves the start of a record there.
        const off_t end = ::lseek(output_fd, 0, SEEK_CUR);
        if (end >= 0) {
            const off_t whole = end - static_cast<off_t>(static_cast<std::uint64_t>(end) % output_record_size);
            // A cut that fails cannot be reported here: the program ends by the signal either way.
            [[maybe_unused]] const int cut = ::ftruncate(output_fd, whole);
        }
    }
    end_by(signal);
}

}  // namespace

void catch_signals() {
    struct sigaction action {};
    action.sa_handler = on_termination;
    action.sa_mask = termination_set();   // one handler at a time
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&caught_set);
    for (const int signal : termination_signals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN &&
            ::sigaction(signal, &action, nullptr) == 0) {
            ::sigaddset(&caught_set, signal);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    if (::sigaction(SIGPIPE, &ignore, &previous) == 0) {
        pipe_signal_deferred = previous.sa_handler != SIG_IGN;
    }
}

namespace {

// Whether path still names the file open on fd.
bool names_file(const char* path, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Room for the name of a symbolic link's target, joined to the link's folder.
constexpr std::size_t name_capacity = 8192;
char link_names[2][name_capacity];

// The file that the symbolic link name points to, named from where the
// program runs, into target; returns 0 or the errno (EINVAL when name is no
// link).
int link_target(const char* name, char* target) {
    char text[name_capacity / 2];
    const ssize_t length = ::readlink(name, text, sizeof text);
    if (length < 0) {
        return errno;
    }
    if (static_cast<std::size_t>(length) == sizeof text) {
        return ENAMETOOLONG;
    }
    // A relative target is relative to the link's folder.
    std::size_t folder = 0;
    if (text[0] != '/') {
        if (const char* slash = std::strrchr(name, '/')) {
            folder = static_cast<std::size_t>(slash - name) + 1;
        }
    }
    if (folder + static_cast<std::size_t>(length) >= name_capacity) {
        return ENAMETOOLONG;
    }
    std::memmove(target, name, folder);
    std::memcpy(target + folder, text, static_cast<std::size_t>(length));
    target[folder + static_cast<std::size_t>(length)] = '\0';
    return 0;
}

// One try of open_output; vanished when the file was removed from its name
// before this run held it.
int open_output_once(const char* path, bool& created, bool& busy, int& error, bool& vanished) {
    created = false;
    busy = false;
    vanished = false;
    int fd = -1;
    // Made with O_EXCL, a file is known to be this run's own. A name that
    // exists is opened as it is; one that vanishes in between is tried
    // again. A name that says both is a symbolic link to a missing file:
    // its target is made with O_EXCL in its place, so that the run knows it
    // for its own and removes only that, and not the link, should it stop
    // before its first sample. Past that, a name that keeps saying both is
    // at last opened as open(2) would with O_CREAT.
    const char* name = path;
    int links = 0;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt < 4) {
            const SignalsHeld held;
            fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // Known to the handler before a signal can come.
                created = true;
                output_fd = fd;
                output_path = name;
                output_created = true;
                output_regular = true;
                output_may_wait = false;
                output_in_pieces = false;
                output_nonblocking = false;
                output_pipe = false;
                output_stage = untouched;
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        fd = ::open(name, attempt < 4 ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != ENOENT || attempt >= 4)) {
            break;
        }
        if (fd < 0 && links < 40) {
            char* const target = link_names[links % 2];
            const int link_error = link_target(name, target);
            if (link_error == 0) {
                name = target;
                ++links;
                --attempt;   // a step along the links, not a try
            } else if (link_error != EINVAL && link_error != ENOENT) {
                errno = link_error;
                break;
            }
        }
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    const bool regular = known && S_ISREG(status.st_mode);
    if (!created) {
        const SignalsHeld held;
        output_fd = fd;
        output_path = name;
        output_created = false;
        output_regular = regular;
        output_may_wait = known && !regular && !S_ISBLK(status.st_mode);
        output_pipe = known && S_ISFIFO(status.st_mode);
        output_in_pieces = output_pipe || (known && S_ISSOCK(status.st_mode));
        output_nonblocking = false;
        output_stage = untouched;
    }
    // A write lock on the whole file, held until close_output: a second run
    // onto the same file is refused. A file system that keeps no locks does
    // not stop the run; only a lock held by another does.
    if (regular) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        if (::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EACCES || errno == EAGAIN)) {
            // The other run may have opened the file since this one made it:
            // it is that run's output now.
            close_output(false);
            busy = true;
            error = 0;
            return -1;
        }
        // A run that made the file removes it again, holding its lock, when
        // its first line is no sample: a lock got after that is on a file
        // no name reaches, where the records would be lost.
        if (!names_file(name, fd)) {
            close_output(false);
            vanished = true;
            error = 0;
            return -1;
        }
    }
    error = 0;
    return fd;
}

}  // namespace

int open_output(const char* path, bool& created, bool& busy, int& error) {
    // The name is opened again when its file vanished; a name whose files
    // keep vanishing is being made and removed by other runs.
    bool vanished = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = open_output_once(path, created, busy, error, vanished);
        if (!vanished) {
            return fd;
        }
    }
    busy = true;
    return -1;
}

void hold_signals() {
    if (!signals_held) {
        ::sigprocmask(SIG_BLOCK, &caught_set, &mask_before_records);
        signals_held = true;
    }
}

void begin_records(std::uint64_t record_size) {
    // Held first, so that no handler sees the stage change.
    hold_signals();
    output_record_size = record_size;
    piece_bytes_out = 0;
    output_stage = records;
}

bool termination_pending() {
    sigset_t pending;
    if (!signals_held || ::sigpending(&pending) != 0) {
        return false;
    }
    for (const int signal : termination_signals) {
        if (::sigismember(&caught_set, signal) == 1 && ::sigismember(&pending, signal) == 1) {
            return true;
        }
    }
    return false;
}

bool input_ready(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP)) != 0;
}

long long read_waiting(int fd, void* data, std::size_t size) {
    const SignalsLetThrough let_through;
    return read_some(fd, data, size);
}

void end_records() {
    if (signals_held) {
        signals_held = false;
        ::sigprocmask(SIG_SETMASK, &mask_before_records, nullptr);
    }
}

int close_output(bool discard) {
    const SignalsHeld held;
    if (discard && output_stage == untouched) {
        remove_if_created();
    }
    output_stage = no_output;
    return close(output_fd);
}

bool is_standard_placeholder(const FileInfo& info) {
    for (int i = 0; i < placeholder_count; ++i) {
        if (same_file(info, placeholders[i])) {
            return true;
        }
    }
    return false;
}

int start(const char* /*name*/, int argc, char** argv, ProgramMain program) {
    fill_if_closed(standard_input, O_WRONLY);
    fill_if_closed(standard_output, O_RDONLY);
    fill_if_closed(standard_error, O_RDONLY);
    // Past the file-size limit a write fails with EFBIG, reported like a full
    // disk, instead of the signal ending the program without a word.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    use_double_precision();
    return program(argc, argv);
}

int open_read(const char* path, int& error) {
    // Without O_NONBLOCK a FIFO's open waits for a writer, before the run
    // could see that it is also the output and would never end.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        // A device opened so may not wait for its line or its medium:
        // from here on it is read as if opened plainly.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    error = 0;
    return fd;
}

int await_writer(int fd) {
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fstat(fd, &status) != 0) {
        return errno;
    }
    if (!S_ISFIFO(status.st_mode) || (flags & O_NONBLOCK) == 0) {
        return 0;
    }
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno;
    }
    // A read would find no writer yet and end the input at once. A FIFO
    // opened for reading without waiting is ready once a writer has written
    // or has come and gone (Linux reports the hang-up only for a writer
    // that came after the open).
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// The build asks for 64-bit file offsets (CMakeLists.txt): with a 32-bit
// off_t, open and fstat refuse every file of 2 GiB or more.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit: build with -D_FILE_OFFSET_BITS=64");

int truncate(int fd, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return EFBIG;
    }
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

long long read_some(int fd, void* data, std::size_t size) {
    ssize_t got = 0;
    do {
        got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

namespace {

// Waits until fd may take a write, the signals let through when let_through.
void wait_for_room(int fd, bool let_through) {
    const SignalsLetThrough waiting(let_through);
    pollfd room{fd, POLLOUT, 0};
    while (::poll(&room, 1, -1) < 0 && errno == EINTR) {
    }
}

// What an empty pipe takes at once, beyond doubt: Linux keeps a pipe's bytes
// in pages, and an empty one has all of them free (two are kept back all the
// same). 0 when the pipe holds bytes or its size cannot be known.
std::size_t empty_pipe_room(int fd) {
#if defined(F_GETPIPE_SZ) && defined(FIONREAD)
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0 || unread != 0) {
        return 0;
    }
    const long size = ::fcntl(fd, F_GETPIPE_SZ);
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 && size > 2 * page ? static_cast<std::size_t>(size - 2 * page) : 0;
#else
    static_cast<void>(fd);
    return 0;
#endif
}

// A write of records to a pipe, a FIFO or a socket: one piece of whole
// records, the caught signals let through only while the run waits for room
// and no record is out in part. A pipe takes a write of at most PIPE_BUF
// bytes (68 records of 60 bytes in 4,080 on Linux) all at once or not at all
// (POSIX), even without waiting: the pipe's own file description (the run
// opened it by name) is made not to wait, and a piece that finds no room
// waits for it in poll, with the signals let through. An empty pipe takes a
// larger piece, as much as it surely holds, so that a reader that keeps up
// is woken once for many records, not once for 68. Should the pipe take only
// part of a record even so (another writer on a FIFO), or a socket, which
// promises nothing, the rest of that record goes out with the signals held,
// and a socket is written with them held once it has room. A reader of the
// output then finds whole records however the program ends.
long long write_piece(int fd, const void* data, std::size_t size) {
    const auto record = static_cast<std::size_t>(output_record_size);
    const auto begun = static_cast<std::size_t>(piece_bytes_out % output_record_size);
    const bool atomic = output_pipe && record <= PIPE_BUF;
    if (atomic && !output_nonblocking) {
        const int flags = ::fcntl(fd, F_GETFL);
        output_nonblocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    std::size_t piece = begun != 0 ? record - begun : record <= PIPE_BUF ? PIPE_BUF / record * record : record;
    if (begun == 0 && atomic && output_nonblocking) {
        piece = std::max(piece, empty_pipe_room(fd) / record * record);
    }
    piece = std::min(size, piece);
    ssize_t done = 0;
    for (;;) {
        if (begun == 0 && !output_nonblocking) {
            wait_for_room(fd, true);
        }
        done = ::write(fd, data, piece);
        if (done < 0 && errno == EAGAIN && output_nonblocking) {
            // No room for a piece of whole records (a larger one would have
            // gone in part), or for the rest of one begun.
            piece = std::min(piece, begun != 0 ? piece : std::size_t{PIPE_BUF} / record * record);
            wait_for_room(fd, begun == 0);
        } else if (done >= 0 || errno != EINTR) {
            break;
        }
    }
    if (done > 0) {
        piece_bytes_out += static_cast<std::uint64_t>(done);
    }
    return done;
}

}  // namespace

long long write_some(int fd, const void* data, std::size_t size) {
    const bool records_out = fd == output_fd && output_stage == records;
    if (records_out && output_in_pieces && signals_held) {
        return write_piece(fd, data, size);
    }
    // A write to an output that may wait lets the signals through, as a
    // read that may wait does: a terminal or a device shows no records to
    // a reader that a part of one could mislead.
    const SignalsLetThrough let_through(output_may_wait && records_out);
    ssize_t done = 0;
    do {
        done = ::write(fd, data, size);
    } while (done < 0 && errno == EINTR);
    return done;
}

int close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int file_info(int fd, FileInfo& info) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    info.kind = S_ISREG(status.st_mode)    ? FileKind::regular
                : S_ISDIR(status.st_mode)  ? FileKind::directory
                : S_ISCHR(status.st_mode)  ? FileKind::character_device
                : S_ISBLK(status.st_mode)  ? FileKind::block_device
                : S_ISFIFO(status.st_mode) ? FileKind::pipe
                                           : FileKind::other;
    info.has_identity = true;
    info.volume = static_cast<std::uint64_t>(status.st_dev);
    info.index = static_cast<std::uint64_t>(status.st_ino);
    info.device = S_ISBLK(status.st_mode) ? static_cast<std::uint64_t>(status.st_rdev) : 0;
    return 0;
}

int write_text(int fd, const char* text, std::size_t size) {
    const int error = write_all(fd, text, size);
    // Console text into a pipe whose reader is gone ends the program as it
    // would have without catch_signals: silently, by SIGPIPE.
    if (error == EPIPE && pipe_signal_deferred) {
        end_by(SIGPIPE);
    }
    return error;
}

}  // namespace quorvel::platform
