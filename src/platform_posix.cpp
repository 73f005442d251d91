#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "file_io.h"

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

}  // namespace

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
    return program(argc, argv);
}

int open_read(const char* path, int& error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

int open_write(const char* path, int& error) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    return fd;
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

long long write_some(int fd, const void* data, std::size_t size) {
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

int write_text(int fd, const char* text, std::size_t size) { return write_all(fd, text, size); }

}  // namespace quorvel::platform
