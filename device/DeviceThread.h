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
// runs here in submission order; the caller blocks until its job is done and
// gets its result or its exception. A job that sends several frames is therefore
// never split by another caller's job.
class DeviceThread
{
public:
    using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

    // The port is made on the device thread, so it belongs to that thread.
    explicit DeviceThread(PortFactory makePort);
    ~DeviceThread();

    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    template <class Job> auto run(Job &&job) -> std::invoke_result_t<Job &, SerialPort &>
    {
        if (QThread::currentThread() == m_thread.get())
            return job(*m_port);
        std::packaged_task<std::invoke_result_t<Job &, SerialPort &>(SerialPort &)> task(
            std::forward<Job>(job));
        auto result = task.get_future();
        post([&task](SerialPort &port) { task(port); });
        return result.get();
    }

private:
    void post(std::function<void(SerialPort &)> job);
    void loop();

    PortFactory m_makePort;
    std::unique_ptr<SerialPort> m_port;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(SerialPort &)>> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
