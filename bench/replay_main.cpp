// bench_replay: the bare loop of the benchmarks as a process of its own.
// Replays a trace recorded by the capture library (see common/Replay.h)
// through the same drivers and prints, as key=value lines, when it read the
// trace, when it sent its first statement on a connection matching --source,
// when it finished, and how many statements and rows it handled.
//
//   ODBCSYSINI=... ODBCINI=... bench_replay TRACE [--password UID=PWD]...
//       [--source TEXT] [--mirror-handles | --mirror-direct | --mirror-prepared]
//       [--write-file FROM TO]
//
// --write-file stands for an output file the program writes: the replay
// reads FROM before it starts and, after the last statement, writes its
// bytes to TO in one go.
//
// Times are CLOCK_MONOTONIC nanoseconds, comparable with the parent's.

#include "common/Replay.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {
std::uint64_t ProcessCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}
} // namespace

int main(int argc, char **argv)
{
    const std::uint64_t entered = ntbench::MonotonicNs();
    const std::uint64_t enteredCpu = ProcessCpuNs();
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: bench_replay TRACE [--password UID=PWD]... [--source TEXT] "
            "[--mirror-handles]\n");
        return 2;
    }
    ntbench::Replayer::Options options;
    std::string source;
    std::string copyFrom, copyTo;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
            const std::string pair = argv[++i];
            const size_t eq = pair.find('=');
            std::string uid = pair.substr(0, eq);
            for (char &c : uid)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            options.passwords[uid] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        } else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
            source = argv[++i];
        } else if (std::strcmp(argv[i], "--write-file") == 0 && i + 2 < argc) {
            copyFrom = argv[++i];
            copyTo = argv[++i];
        } else if (std::strcmp(argv[i], "--mirror-handles") == 0) {
            options.mirrorDirect = options.mirrorPrepared = true;
        } else if (std::strcmp(argv[i], "--mirror-direct") == 0) {
            options.mirrorDirect = true;
        } else if (std::strcmp(argv[i], "--mirror-prepared") == 0) {
            options.mirrorPrepared = true;
        } else {
            std::fprintf(stderr, "bench_replay: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    ntbench::Trace trace;
    std::string error;
    if (!ntbench::LoadTrace(argv[1], trace, &error)) {
        std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
        return 1;
    }
    std::string output;
    if (!copyFrom.empty()) {
        std::FILE *in = std::fopen(copyFrom.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "bench_replay: cannot read %s\n", copyFrom.c_str());
            return 1;
        }
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            output.append(buffer, n);
        std::fclose(in);
    }
    const std::uint64_t loaded = ntbench::MonotonicNs();
    ntbench::Replayer replayer(trace, options);
    const std::uint64_t ready = ntbench::MonotonicNs();
    const std::uint64_t readyCpu = ProcessCpuNs();
    const long firstSource = source.empty() ? -1 : trace.firstStatementOn(source);
    std::uint64_t firstSourceAt = 0;
    std::uint64_t firstSourceCpu = 0;
    bool ok = true;
    if (firstSource >= 0) {
        ok = replayer.run(0, static_cast<size_t>(firstSource), &error);
        firstSourceAt = ntbench::MonotonicNs();
        firstSourceCpu = ProcessCpuNs();
        ok = ok && replayer.run(static_cast<size_t>(firstSource), trace.events.size(), &error);
    } else {
        ok = replayer.run(0, trace.events.size(), &error);
    }
    replayer.closeAll();
    if (ok && !copyTo.empty()) {
        std::FILE *out = std::fopen(copyTo.c_str(), "wb");
        ok = out && std::fwrite(output.data(), 1, output.size(), out) == output.size();
        ok = out && std::fclose(out) == 0 && ok;
        if (!ok)
            error = "cannot write " + copyTo;
    }
    const std::uint64_t done = ntbench::MonotonicNs();
    if (!ok) {
        std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
        return 1;
    }
    std::printf("entered=%llu\nloaded=%llu\nready=%llu\nfirst_source=%llu\ndone=%llu\nstatements=%llu\n"
                "rows=%llu\nentered_cpu=%llu\nready_cpu=%llu\nfirst_source_cpu=%llu\n",
        static_cast<unsigned long long>(entered), static_cast<unsigned long long>(loaded),
        static_cast<unsigned long long>(ready), static_cast<unsigned long long>(firstSourceAt),
        static_cast<unsigned long long>(done), static_cast<unsigned long long>(replayer.statementsSent()),
        static_cast<unsigned long long>(replayer.rowsFetched()), static_cast<unsigned long long>(enteredCpu),
        static_cast<unsigned long long>(readyCpu), static_cast<unsigned long long>(firstSourceCpu));
    return 0;
}
