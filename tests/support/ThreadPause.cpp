#include "ThreadPause.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int PauseSignal = SIGUSR2;
// Long enough for any loaded machine; only a thread that never stops reaches it.
constexpr int StopTimeoutMs = 10000;

// The paused thread writes to `stoppedPipe` when it stops and when it leaves, and
// reads from `resumePipe` to go on: pipes, as the handler may only make calls
// that are safe in a signal handler.
int stoppedPipe[2] = {-1, -1};
int resumePipe[2] = {-1, -1};

void writeByte(int fd)
{
    const char byte = 0;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void readByte(int fd)
{
    char byte = 0;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void stayPaused(int)
{
    const int savedErrno = errno;
    writeByte(stoppedPipe[1]);
    readByte(resumePipe[0]);
    writeByte(stoppedPipe[1]);
    errno = savedErrno;
}

void awaitStoppedPipe()
{
    pollfd ready{stoppedPipe[0], POLLIN, 0};
    int result = 0;
    while ((result = poll(&ready, 1, StopTimeoutMs)) < 0 && errno == EINTR) {
    }
    if (result != 1)
        throw std::runtime_error("the paused thread never answered");
    readByte(stoppedPipe[0]);
}

void closePipes()
{
    for (int *fd : {&stoppedPipe[0], &stoppedPipe[1], &resumePipe[0], &resumePipe[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

} // namespace

ThreadPause::ThreadPause(pthread_t thread)
{
    if (stoppedPipe[0] >= 0)
        throw std::logic_error("one thread pause at a time");
    if (pipe(stoppedPipe) != 0 || pipe(resumePipe) != 0) {
        closePipes();
        throw std::runtime_error("no pipe for a thread pause");
    }
    struct sigaction action = {};
    action.sa_handler = stayPaused;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(PauseSignal, &action, &m_previous);
    if (pthread_kill(thread, PauseSignal) != 0) {
        sigaction(PauseSignal, &m_previous, nullptr);
        closePipes();
        throw std::runtime_error("no thread to pause");
    }
    m_paused = true;
    awaitStoppedPipe();
}

ThreadPause::~ThreadPause()
{
    try {
        resume();
    } catch (...) {
        // A thread that never left the pause leaves the pipes open for it.
    }
}

void ThreadPause::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    writeByte(resumePipe[1]);
    // The pipes stay open until the handler has made its last call on them.
    awaitStoppedPipe();
    sigaction(PauseSignal, &m_previous, nullptr);
    closePipes();
}
