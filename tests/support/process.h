// Starts a program as a child process and waits for it: the one starter of
// the suites that run the built programs from the outside. The child's
// standard descriptors are each a descriptor of this process, a file opened
// by name, or closed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// Where one of the child's standard descriptors comes from: fd when it is
// 0 or more, else the file path (read from for standard input, made or
// emptied for the others), else closed.
struct Stream {
    int fd = -1;
    std::string path;
    static Stream descriptor(int fd) { return {fd, {}}; }
    static Stream file(std::string path) { return {-1, std::move(path)}; }
    static Stream closed() { return {}; }
};

struct SpawnOptions {
    Stream in = Stream::file("/dev/null");
    Stream out = Stream::file("/dev/null");
    Stream err = Stream::file("/dev/null");
    std::vector<std::string> environment;   // NAME=value added to this process's environment
    std::vector<int> ignored;               // signals ignored from the child's start (nohup)
    std::vector<int> defaulted;             // signals at their default action in the child
};

// Starts argv[0] (a path) with argv; throws when it cannot.
inline pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const Stream* const streams[] = {&options.in, &options.out, &options.err};
    for (int fd = 0; fd < 3; ++fd) {
        const Stream& stream = *streams[fd];
        if (stream.fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stream.fd, fd);
        } else if (!stream.path.empty()) {
            const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(), flags, 0644);
        } else {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!options.defaulted.empty()) {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : options.defaulted) {
            sigaddset(&set, signal);
        }
        posix_spawnattr_setsigdefault(&attributes, &set);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> env;
    for (const std::string& entry : env_strings) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);

    // A signal ignored here is ignored in the child from its start, as
    // nohup or a shell's background job leaves it.
    std::vector<struct sigaction> saved(options.ignored.size());
    for (std::size_t i = 0; i < options.ignored.size(); ++i) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(options.ignored[i], &ignore, &saved[i]);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    for (std::size_t i = 0; i < options.ignored.size(); ++i) {
        ::sigaction(options.ignored[i], &saved[i], nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

inline void sleep_ms(long ms) {
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
}

// The wait status of pid, or -1 when it has not ended within the seconds
// given (it is then killed); seconds 0 waits as long as it takes.
inline int wait_for(pid_t pid, int seconds = 20) {
    if (seconds == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
        return status;
    }
    for (int waited = 0; waited < seconds * 200; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        sleep_ms(5);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
}

// A pipe whose ends close with it; either may be closed before.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        read = fds[0];
        write = fds[1];
    }
    void close_read() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void close_write() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

}  // namespace test_support
