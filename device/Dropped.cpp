#include "Dropped.h"

#include <condition_variable>
#include <mutex>

void SleepUnlessDropped(std::chrono::milliseconds time, const std::stop_token &stop)
{
    // Even a sleep of 0 costs tens of microseconds: a rig without waits looks at once.
    if (time.count() > 0) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, time, [] { return false; });
    }
    ThrowIfDropped(stop);
}
