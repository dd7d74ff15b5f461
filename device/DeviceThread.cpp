#include "DeviceThread.h"

DeviceThread::DeviceThread(PortFactory makePort)
    : m_makePort(std::move(makePort))
{
    m_thread.reset(QThread::create([this] { loop(); }));
    m_thread->setObjectName(QStringLiteral("device"));
    m_thread->start();
}

DeviceThread::~DeviceThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
}

void DeviceThread::post(std::function<void(SerialPort &)> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DeviceThread::loop()
{
    m_port = m_makePort();
    for (;;) {
        std::function<void(SerialPort &)> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(*m_port);
    }
    m_port.reset();
}
