#include "DeviceThread.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {
// The link's pauses are a few milliseconds; the default timer slack of 50 µs
// and more would stretch every one of them.
void keepSleepsShort()
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}
} // namespace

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

bool DeviceThread::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void DeviceThread::loop()
{
    keepSleepsShort();
    m_port = m_makePort();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job(*m_port);
        } catch (...) {
            // A posted job's failure has no caller to go to; it ends that job only.
        }
    }
    m_port.reset();
}
