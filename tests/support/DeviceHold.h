#pragma once

#include "DeviceLink.h"

#include <QSemaphore>
#include <gtest/gtest.h>

#include <memory>

// Holds the device thread with a job until released, as a long probe would.
class DeviceHold
{
public:
    explicit DeviceHold(DeviceLink &link, int timeoutMs = 10000)
    {
        // The job keeps the semaphores: it may still be inside its wait when the
        // hold has gone.
        link.post([state = m_state](SerialPort &) {
            state->holding.release();
            state->released.acquire();
        });
        EXPECT_TRUE(m_state->holding.tryAcquire(1, timeoutMs))
            << "the device thread never took the hold";
    }
    ~DeviceHold() { release(); }
    DeviceHold(const DeviceHold &) = delete;
    DeviceHold &operator=(const DeviceHold &) = delete;

    void release()
    {
        if (!std::exchange(m_done, true))
            m_state->released.release();
    }

private:
    struct State
    {
        QSemaphore holding;
        QSemaphore released;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_done = false;
};
