// Runs one command and reports its wall time and the peak resident memory of
// the process, taken from the kernel's accounting of the reaped child. The
// benchmark times the programs with it, and the tests measure their memory:
// a child started from a large process counts that process's memory until it
// execs, so they measure through this small one.
//
//   rusage_run [--stdout-to FILE] [--report FILE] COMMAND [ARGS...]
//
// Prints one line, on standard error or into the file REPORT:
//   rusage_run: wall_s=0.123456 user_s=0.1 sys_s=0.02 max_rss_kib=1234 status=0
// and exits with the command's status, 128 + the signal's number if a signal
// ended it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double seconds(const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

double now() {
    timespec value{};
    clock_gettime(CLOCK_MONOTONIC, &value);
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    const char* stdout_path = nullptr;
    const char* report_path = nullptr;
    for (; arg + 1 < argc; arg += 2) {
        if (std::strcmp(argv[arg], "--stdout-to") == 0) {
            stdout_path = argv[arg + 1];
        } else if (std::strcmp(argv[arg], "--report") == 0) {
            report_path = argv[arg + 1];
        } else {
            break;
        }
    }
    if (arg >= argc) {
        std::fputs("usage: rusage_run [--stdout-to FILE] [--report FILE] COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const double start = now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("rusage_run: fork");
        return 2;
    }
    if (child == 0) {
        if (stdout_path != nullptr) {
            const int fd = ::open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                std::perror("rusage_run: stdout");
                _exit(127);
            }
        }
        execvp(argv[arg], argv + arg);
        std::perror("rusage_run: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("rusage_run: wait");
            return 2;
        }
    }
    const double wall = now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* report = report_path != nullptr ? std::fopen(report_path, "w") : stderr;
    if (report == nullptr ||
        std::fprintf(report, "rusage_run: wall_s=%.6f user_s=%.6f sys_s=%.6f max_rss_kib=%ld status=%d\n", wall,
                     seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, code) < 0 ||
        (report != stderr && std::fclose(report) != 0)) {
        std::perror("rusage_run: cannot write the report");
        return 2;
    }
    return code;
}
