// Preloaded into the bare loop to give it the program's threading: one more
// thread that waits for ever. A process with a second thread takes the C
// library's multi-threaded paths (locks in malloc, for one), as the
// program, which runs the statement watchdog's thread, always does.

#include <pthread.h>
#include <unistd.h>

namespace {
void *Wait(void *)
{
    for (;;)
        pause();
    return nullptr;
}

__attribute__((constructor)) void StartIdleThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Wait, nullptr) == 0)
        pthread_detach(thread);
}
} // namespace
