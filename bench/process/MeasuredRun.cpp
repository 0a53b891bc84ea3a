// Runs a command in a new process and prints, after its output, what the system counted for it:
//   run <start ns> <end ns> <peak KiB> <minor faults> <major faults> <exit status>
// A small process of its own starts it: Linux carries the memory peak of whatever a process was
// before it replaced itself with the command, so a command started straight from a large benchmark
// would report the benchmark's peak as its own.
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: measured_run COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    const long long start = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (pid < 0) {
        return 1;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const long long end = monotonicNs();
    std::printf("run %lld %lld %ld %ld %ld %d\n", start, end, usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt,
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
