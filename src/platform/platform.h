// Everything that differs between POSIX systems and Windows: the entry point
// and its arguments, the standard descriptors, opening files, reading and
// writing descriptors, file identity and console line ends. The programs use
// only this interface; platform_posix.cpp and platform_windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// A program's own main: arguments in UTF-8, argv[argc] null.
using ProgramMain = int (*)(int argc, char** argv);

// Makes descriptors 0, 1 and 2 safe to use (a closed one is opened on the
// null device, in the direction that makes any use of it fail as the closed
// descriptor would have, so no file opened later can take its number), puts
// them in binary mode where the platform has text modes, and runs program
// with its double arithmetic rounded once (use_double_precision, processor.h).
// name is the program's name for the one message start() itself can give.
#if defined(_WIN32)
// Windows passes Unicode arguments; they reach program as UTF-8.
int start(const char* name, int argc, wchar_t** argv, ProgramMain program);
#else
int start(const char* name, int argc, char** argv, ProgramMain program);
#endif

// Opens path (UTF-8) for reading as raw bytes; returns the descriptor, or -1
// with the reason in error. A FIFO is opened without waiting for a writer,
// so that the file can be checked first: await_writer then waits for one.
int open_read(const char* path, int& error);

// For a FIFO from open_read: waits, as a blocking open would have, until a
// writer has come (and written, or gone again), and makes reads on fd wait
// for input from then on. Anything else is left as it is. Returns 0 or the
// errno.
int await_writer(int fd);

// Catches, for the rest of the program, the signals that would otherwise end
// it while the output is half done: interrupt, terminate and hang-up (each
// unless it was ignored at start, as under nohup, which then stays ignored)
// end the program by that same signal only once the output is left as
// open_output and begin_records say. A broken pipe no longer ends it
// either: a write to a pipe whose reader is gone fails with EPIPE, and only
// console text (write_text) then still ends the program by that signal, as
// a pipeline expects, unless the signal was ignored at start.
void catch_signals();

// Opens or creates path for writing as raw bytes, without truncating it, and
// makes it the run's output; returns the descriptor, or -1 with the reason
// in error. busy (fd -1, error 0) when another run is writing the file (or
// other runs keep making and removing it): a regular file is held against
// other writers until close_output; a file removed from its name before it
// was held is let go and the name opened again. created says whether this
// call made the file; through a symbolic link to a missing file, the call
// makes the link's target, which is then the file this run created (the
// link is left as it is). Until begin_records, a signal that ends the program
// removes a file this run created (as close_output(true) does) and leaves
// any other as it was.
int open_output(const char* path, bool& created, bool& busy, int& error);

// Holds the caught signals back from here until end_records, except while
// the run waits: in read_waiting, and after begin_records in a write to an
// output that may wait (a pipe, a FIFO, a socket, a device). The run has
// written every whole record before such a wait, so a signal that ends the
// program there leaves them all; one that comes while the run reads or
// converts waits until the run next reads (termination_pending) or reaches
// end_records. A pipe, a FIFO or a socket takes the records in pieces of
// whole records no larger than a pipe moves whole (PIPE_BUF), the signals let
// through only where no piece is out in part, so that its reader sees whole
// records only.
// Called once the files are open, before the first line is read: from the
// first sample read to begin_records no signal can come between.
void hold_signals();

// From here on a signal that ends the program first cuts a regular output
// back to the last whole record of record_size bytes.
void begin_records(std::uint64_t record_size);

// Whether a caught signal is being held back.
bool termination_pending();

// Whether a read from fd would return at once: data, or the end of the
// input, is there. Where that cannot be known, false.
bool input_ready(int fd);

// read_some with the caught signals let through while it waits.
long long read_waiting(int fd, void* data, std::size_t size);

// Lets a held-back signal end the program now, as catch_signals says; else
// the run goes on with the signals caught as before begin_records.
void end_records();

// Closes the output; discard (only before begin_records) removes the file
// if this run created it, nothing has written in it and the name (or the
// symbolic link's target that this run created) still names it. Returns 0
// or the errno of the close.
int close_output(bool discard);

// Cuts an open file to length bytes; returns 0 or the errno.
int truncate(int fd, std::uint64_t length);

// One read or write call, retried when interrupted; the result is the byte
// count, 0 at the end of the input, or -1 with the reason in errno.
long long read_some(int fd, void* data, std::size_t size);
long long write_some(int fd, const void* data, std::size_t size);

// Writes all of data to fd, across short and interrupted writes; returns 0 or
// the errno. written, when given, gets the bytes that did reach fd, so that a
// caller can undo the part of a failed write.
int write_all(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);

int close(int fd);

enum class FileKind { regular, directory, character_device, block_device, pipe, other };

// What a descriptor refers to. Two descriptors with the same identity reach
// the same file, whatever names it was opened under (hard and symbolic links
// included). A block device is named by its device number instead: two nodes
// of one device are different files that hold the same bytes.
struct FileInfo {
    FileKind kind = FileKind::other;
    bool has_identity = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t device = 0;   // block devices only
};

// Fills info; returns 0 or the errno.
int file_info(int fd, FileInfo& info);

inline bool same_file(const FileInfo& a, const FileInfo& b) {
    return a.has_identity && b.has_identity && a.volume == b.volume && a.index == b.index;
}

// Whether info is the null device that start() put on a closed standard
// descriptor: a name such as /dev/stdin then reached that closed descriptor,
// and opening it must fail as it would have, not read or write nothing.
bool is_standard_placeholder(const FileInfo& info);

// Writes console text (messages, the summary line, listings) whole, across
// short writes; each LF goes out as the platform's line end (CR LF on
// Windows). Returns 0 or the errno.
int write_text(int fd, const char* text, std::size_t size);

}  // namespace quorvel::platform

// Defines the process entry point for the program name whose own main is function:
// main on POSIX, wmain on Windows (Unicode arguments, wildcards expanded).
#if defined(_WIN32)
#define QUORVEL_ENTRY_POINT(name, function) \
    int wmain(int argc, wchar_t** argv) { return ::quorvel::platform::start(name, argc, argv, function); }
#else
#define QUORVEL_ENTRY_POINT(name, function) \
    int main(int argc, char** argv) { return ::quorvel::platform::start(name, argc, argv, function); }
#endif
