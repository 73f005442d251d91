// peak_memory REPORT PROGRAM [ARGUMENT...]: runs PROGRAM with this process's
// standard streams, writes its peak resident memory in KiB to the file REPORT
// and exits with its exit status.
//
// A child started from a large process counts that process's memory until it
// execs, so the tests measure through this small one.
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: peak_memory REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 125;
    }
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        perror("peak_memory: cannot start the program");
        return 126;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("peak_memory: cannot wait for the program");
            return 125;
        }
    }
    FILE* report = fopen(argv[1], "w");
    if (report == nullptr || fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || fclose(report) != 0) {
        perror("peak_memory: cannot write the report");
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
