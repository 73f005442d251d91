// A preload library that makes chosen read, write or close calls fail, so
// that the tests can drive the converter's I/O error paths. Loaded with
// LD_PRELOAD and steered by the environment of the process under test:
//   FAULT_CALL   read, write or close (nothing fails without it); a failed
//                close still closes, as with a delayed write error that a
//                network or quota-limited file system reports only there
//   FAULT_FD     only calls on this descriptor, or "files" for any above 2
//   FAULT_NTH    the first matching call that fails, counting from 1
//   FAULT_COUNT  how many matching calls fail from there on (default 1)
//   FAULT_ERRNO  EIO, ENOSPC, EFBIG or EINTR; or SHORT, which moves one byte
//                and succeeds, as a pipe or a signal may make a call do; or
//                PAUSE, which waits FAULT_PAUSE_MS milliseconds (default
//                1000) and then makes the call, as a slow disk would
//   FAULT_ROOM   with write: a disk with this many bytes free. The matching
//                writes succeed until they reach it, the one that crosses it
//                is cut short there, and every later one fails (ENOSPC unless
//                FAULT_ERRNO says otherwise); FAULT_NTH and FAULT_COUNT are
//                not used
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

enum class Call { none, read, write, close };

struct Plan {
    bool loaded = false;
    Call call = Call::none;
    bool files_only = false;
    int fd = -1;   // -1: any descriptor
    long first = 1;
    long count = 1;
    int error = EIO;
    bool short_transfer = false;
    bool pause = false;
    long pause_ms = 1000;
    long room = -1;   // -1: no limit
    long used = 0;
    long matched = 0;
};

Plan plan;

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using CloseFunction = int (*)(int);
ReadFunction real_read = nullptr;
WriteFunction real_write = nullptr;
CloseFunction real_close = nullptr;

long number(const char* name, long fallback) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : fallback;
}

void load() {
    if (plan.loaded) {
        return;
    }
    plan.loaded = true;
    real_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    real_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    const char* call = getenv("FAULT_CALL");
    if (call != nullptr && strcmp(call, "read") == 0) {
        plan.call = Call::read;
    } else if (call != nullptr && strcmp(call, "write") == 0) {
        plan.call = Call::write;
    } else if (call != nullptr && strcmp(call, "close") == 0) {
        plan.call = Call::close;
    }
    const char* fd = getenv("FAULT_FD");
    if (fd != nullptr && strcmp(fd, "files") == 0) {
        plan.files_only = true;
    } else if (fd != nullptr && *fd != '\0') {
        plan.fd = static_cast<int>(strtol(fd, nullptr, 10));
    }
    plan.first = number("FAULT_NTH", 1);
    plan.count = number("FAULT_COUNT", 1);
    plan.room = number("FAULT_ROOM", -1);
    if (plan.room >= 0) {
        plan.error = ENOSPC;
    }
    const char* error = getenv("FAULT_ERRNO");
    if (error != nullptr && strcmp(error, "EIO") == 0) {
        plan.error = EIO;
    } else if (error != nullptr && strcmp(error, "ENOSPC") == 0) {
        plan.error = ENOSPC;
    } else if (error != nullptr && strcmp(error, "EFBIG") == 0) {
        plan.error = EFBIG;
    } else if (error != nullptr && strcmp(error, "EINTR") == 0) {
        plan.error = EINTR;
    } else if (error != nullptr && strcmp(error, "SHORT") == 0) {
        plan.short_transfer = true;
    } else if (error != nullptr && strcmp(error, "PAUSE") == 0) {
        plan.pause = true;
        plan.pause_ms = number("FAULT_PAUSE_MS", 1000);
    }
}

// The pause of a PAUSE plan, whole: a signal that comes during it and
// returns does not cut it short.
void pause_call() {
    timespec left{plan.pause_ms / 1000, (plan.pause_ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool matches(Call call, int fd) {
    load();
    return call == plan.call && !(plan.files_only && fd <= 2) && !(plan.fd >= 0 && fd != plan.fd);
}

// Whether this call is one of those chosen to fail.
bool chosen(Call call, int fd) {
    if (!matches(call, fd) || plan.room >= 0) {
        return false;
    }
    ++plan.matched;
    return plan.matched >= plan.first && plan.matched < plan.first + plan.count;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    if (chosen(Call::read, fd)) {
        if (plan.pause) {
            pause_call();
            return real_read(fd, buffer, size);
        }
        if (plan.short_transfer) {
            return real_read(fd, buffer, size < 1 ? size : 1);
        }
        errno = plan.error;
        return -1;
    }
    return real_read(fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    if (matches(Call::write, fd) && plan.room >= 0 && size > 0) {
        const auto left = static_cast<size_t>(plan.room - plan.used);
        if (left == 0) {
            errno = plan.error;
            return -1;
        }
        const ssize_t done = real_write(fd, buffer, size < left ? size : left);
        plan.used += done > 0 ? static_cast<long>(done) : 0;
        return done;
    }
    if (chosen(Call::write, fd)) {
        if (plan.pause) {
            pause_call();
            return real_write(fd, buffer, size);
        }
        if (plan.short_transfer) {
            return real_write(fd, buffer, size < 1 ? size : 1);
        }
        errno = plan.error;
        return -1;
    }
    return real_write(fd, buffer, size);
}

extern "C" int close(int fd) {
    if (chosen(Call::close, fd)) {
        real_close(fd);
        errno = plan.error;
        return -1;
    }
    return real_close(fd);
}
