#include "WorkLanes.h"

#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

constexpr int Timeout = 30000;

// Work that says when it runs and then waits until the test lets it end.
struct HeldWork
{
    std::function<void()> work()
    {
        return [this] {
            running.release();
            letGo.acquire();
        };
    }

    QSemaphore running;
    QSemaphore letGo;
};

// Where a test puts work: on a lane, or among the window waits.
using Start = std::function<void(WorkLanes &, std::function<void()>)>;

Start onLane(Lane lane)
{
    return [lane](WorkLanes &lanes, std::function<void()> work) {
        EXPECT_TRUE(lanes.start(lane, std::move(work)));
    };
}

// Only the lanes that use the port take turns: there a second work waits until
// the first has ended, so clearing the lanes meanwhile drops it unrun. Requests
// that do not use the port, and the clients that wait for the window, run side by
// side, so a second one has started already and is not dropped.
TEST(WorkLanes, OnlyTheLanesThatUseThePortTakeTurns)
{
    const struct
    {
        const char *what;
        Start start;
        bool sideBySide;
    } cases[] = {
        {"other requests", onLane(Lane::Other), true},
        {"changes", onLane(Lane::Change), false},
        {"probes", onLane(Lane::Probe), false},
        {"scans", onLane(Lane::Scan), false},
        {"settings reads", onLane(Lane::Read), false},
        {"window waits",
         [](WorkLanes &lanes, std::function<void()> work) { lanes.startWindowWait(work); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh lanes: no worker of an earlier work is left idle to be woken.
        WorkLanes lanes(LaneLimits{});
        HeldWork first;
        c.start(lanes, first.work());
        ASSERT_TRUE(first.running.tryAcquire(1, Timeout));
        std::atomic<bool> secondRan = false;
        c.start(lanes, [&] { secondRan = true; });

        lanes.clear();
        first.letGo.release();
        lanes.waitForDone();
        EXPECT_EQ(secondRan.load(), c.sideBySide);
    }
}

// A failing request's worker hands its box wait over to the window's threads and
// ends. A stop reports itself ended once the lanes are idle: they must not say
// so from the moment such work is queued until its box wait has ended, also
// while that wait has yet to start because another client's box holds the
// window's only thread.
TEST(WorkLanes, NotIdleUntilTheBoxWaitOfAFailedRequestHasEnded)
{
    WorkLanes lanes(LaneLimits{.windowWaits = 1});
    EXPECT_TRUE(lanes.idle());

    HeldWork request;
    HeldWork box;
    QSemaphore handedOver;
    ASSERT_TRUE(lanes.start(Lane::Change, [&] {
        request.work()();
        lanes.startWindowWait(box.work());
        handedOver.release();
    }));
    EXPECT_FALSE(lanes.idle()) << "queued";
    ASSERT_TRUE(request.running.tryAcquire(1, Timeout));
    EXPECT_FALSE(lanes.idle()) << "running";

    HeldWork otherBox;
    lanes.startWindowWait(otherBox.work());
    ASSERT_TRUE(otherBox.running.tryAcquire(1, Timeout));
    request.letGo.release();
    ASSERT_TRUE(handedOver.tryAcquire(1, Timeout));
    EXPECT_FALSE(lanes.idle()) << "handed over, behind the other box";

    otherBox.letGo.release();
    ASSERT_TRUE(box.running.tryAcquire(1, Timeout));
    EXPECT_FALSE(lanes.idle()) << "its box open, nothing else left";

    box.letGo.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lanes.idle(); }, Timeout));
    lanes.waitForDone();
}

} // namespace
