// Runs a program as a child process (process.h) and collects what it did:
// exit status, standard output and standard error. Shared by the suites that test the
// built programs from the outside.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.h"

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
    const auto closed = [&](int fd) {
        return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end();
    };
    SpawnOptions spawn_options;
    spawn_options.in = closed(0) ? Stream::closed() : Stream::file(options.stdin_path);
    spawn_options.out = closed(1) ? Stream::closed() : Stream::file(out_path);
    spawn_options.err = closed(2) ? Stream::closed() : Stream::file(err_path);
    spawn_options.environment = options.environment;
    const int status = wait_for(spawn(argv, spawn_options), 0);
    if (status < 0) {
        throw std::runtime_error("cannot wait for " + argv[0]);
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
