#pragma once

#include "DeviceLink.h"

#include <QSemaphore>
#include <gtest/gtest.h>

// Holds the device thread with a job until released, as a long probe would.
class DeviceHold
{
public:
    explicit DeviceHold(DeviceLink &link, int timeoutMs = 10000)
    {
        link.post([this](SerialPort &) {
            m_holding.release();
            m_released.acquire();
        });
        EXPECT_TRUE(m_holding.tryAcquire(1, timeoutMs)) << "the device thread never took the hold";
    }
    ~DeviceHold() { release(); }
    DeviceHold(const DeviceHold &) = delete;
    DeviceHold &operator=(const DeviceHold &) = delete;

    void release()
    {
        if (!std::exchange(m_done, true))
            m_released.release();
    }

private:
    QSemaphore m_holding;
    QSemaphore m_released;
    bool m_done = false;
};
