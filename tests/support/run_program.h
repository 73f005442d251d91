// Runs a program as a child process and collects what it did: exit status,
// standard output and standard error. Shared by the suites that test the
// built programs from the outside.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct RunResult {
    int exit_status = -1;   // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;               // empty: captured
    std::vector<std::string> environment;  // NAME=value added to this process's environment
    std::vector<int> closed;               // of 0, 1 and 2: closed in the child, nothing captured
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A fresh folder under the temporary directory, removed by the destructor.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/quorvel-test-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = name;
    }
    ~TempDir() {
        const std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot remove %s\n", path.c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    TempDir capture;
    const std::string out_path = options.stdout_path.empty() ? capture.file("stdout") : options.stdout_path;
    const std::string err_path = capture.file("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string paths[] = {options.stdin_path, out_path, err_path};
    for (int fd = 0; fd < 3; ++fd) {
        if (std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end()) {
            posix_spawn_file_actions_addclose(&actions, fd);
        } else if (fd == 0) {
            posix_spawn_file_actions_addopen(&actions, 0, paths[0].c_str(), O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, paths[fd].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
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

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + argv[0]);
        }
    }
    RunResult result;
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (options.stdout_path.empty()) {
        result.out = read_file(out_path);
    }
    result.err = read_file(err_path);
    return result;
}

}  // namespace test_support
