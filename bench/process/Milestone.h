#pragma once

// One line a process probe prints at each step, for the benchmark that started it:
// "name wall-ns minor-faults major-faults peak-KiB thread-cpu-ns rows process-cpu-ns".
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

inline void milestone(const char* name, long long rows = 0)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    timespec cpu {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    // Every thread's: the workers make most of the items.
    timespec all {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &all);
    std::printf("%s %lld %ld %ld %ld %lld %lld %lld\n", name,
        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, usage.ru_minflt, usage.ru_majflt,
        usage.ru_maxrss, static_cast<long long>(cpu.tv_sec) * 1'000'000'000LL + cpu.tv_nsec, rows,
        static_cast<long long>(all.tv_sec) * 1'000'000'000LL + all.tv_nsec);
}
