// A folder whose writes stall half-way (loaded with LD_PRELOAD into a run of
// the program): the NT_SLOW_AT_WRITE-th write() to a file under
// NT_SLOW_FOLDER writes its first half, creates the file NT_SLOW_MARKER,
// waits NT_SLOW_MS milliseconds (signals do not shorten the wait) and then
// writes the rest. Every other write passes straight through.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using WriteFunction = ssize_t (*)(int, const void *, size_t);

WriteFunction RealWrite()
{
    static WriteFunction real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    return real;
}

bool InSlowFolder(int fd, const char *folder)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length < 0)
        return false;
    path[length] = '\0';
    const size_t prefix = std::strlen(folder);
    return std::strncmp(path, folder, prefix) == 0 && path[prefix] == '/';
}

void WaitMs(long ms)
{
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        ++end.tv_sec;
        end.tv_nsec -= 1000000000L;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) { }
}

int g_writes = 0;
bool g_stalled = false;

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    const char *folder = std::getenv("NT_SLOW_FOLDER");
    if (!folder || g_stalled || count < 2 || !InSlowFolder(fd, folder))
        return RealWrite()(fd, buffer, count);
    const char *at = std::getenv("NT_SLOW_AT_WRITE");
    if (++g_writes < (at ? std::atoi(at) : 1))
        return RealWrite()(fd, buffer, count);
    g_stalled = true;
    const size_t half = count / 2;
    const ssize_t first = RealWrite()(fd, buffer, half);
    if (first != static_cast<ssize_t>(half))
        return first;
    if (const char *marker = std::getenv("NT_SLOW_MARKER"))
        ::close(::open(marker, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const char *ms = std::getenv("NT_SLOW_MS");
    WaitMs(ms ? std::atol(ms) : 3000);
    const ssize_t rest = RealWrite()(fd, static_cast<const char *>(buffer) + half, count - half);
    return rest < 0 ? first : first + rest;
}
