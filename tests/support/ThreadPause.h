#pragma once

#include <pthread.h>
#include <signal.h>

// Stops another thread where it is until resumed, as a busy machine may leave a
// woken thread unscheduled: for orders that nothing on that thread's own path
// lets a test hold, such as other device jobs running between two jobs of one
// worker. Pause a thread only while it waits for a device job, where it holds no
// lock. One pause at a time in the process.
class ThreadPause
{
public:
    // Returns once the thread has stopped.
    explicit ThreadPause(pthread_t thread);
    ~ThreadPause();
    ThreadPause(const ThreadPause &) = delete;
    ThreadPause &operator=(const ThreadPause &) = delete;

    // Lets the thread go on; returns once it has left the pause.
    void resume();

private:
    struct sigaction m_previous = {};
    bool m_paused = false;
};
