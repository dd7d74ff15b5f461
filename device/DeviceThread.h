#pragma once

#include "SerialPort.h"

#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

// The one thread that owns the serial port. Every port operation is a job that
// runs here in submission order, so a job that sends several frames is never
// split by another caller's job. Once the thread is stopping it refuses new jobs;
// those already queued still run.
class DeviceThread
{
public:
    using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
    using Job = std::function<void(SerialPort &)>;

    // The port is made on the device thread, so it belongs to that thread.
    explicit DeviceThread(PortFactory makePort);
    ~DeviceThread();

    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    // Queues the job without waiting for it; false when the thread refuses it.
    bool post(Job job);

    // Runs the job and waits for it, passing on its result or its exception. A
    // refused job fails at once with PortError.
    template <class Work> auto run(Work &&work) -> std::invoke_result_t<Work &, SerialPort &>
    {
        using Result = std::invoke_result_t<Work &, SerialPort &>;
        if (QThread::currentThread() == m_thread.get())
            return work(*m_port);
        // The queued job owns its task, whatever becomes of the caller.
        auto task =
            std::make_shared<std::packaged_task<Result(SerialPort &)>>(std::forward<Work>(work));
        auto result = task->get_future();
        if (!post([task](SerialPort &port) { (*task)(port); }))
            throw PortError("The device thread has stopped");
        return result.get();
    }

private:
    void loop();

    PortFactory m_makePort;
    std::unique_ptr<SerialPort> m_port;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
