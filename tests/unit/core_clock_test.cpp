// Virtual time, timers and the coroutine helpers built on the clock.
#include "test_support.h"

#include "app_error.h"
#include "async.h"
#include "clock.h"

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// Checks callbacks, timers and coroutine helpers against a virtual clock, so delays are exact to
// the millisecond and no test really waits. The two helpers make tasks that end with a value or an
// AppError after a set delay. Tests start such tasks with spawn, move time with clock->advance,
// then read the outcome object for done, value or error text.
QCoro::Task<int> valueAfter(qint64 ms, int value) {
    co_await delay(ms);
    co_return value;
}

// The text is taken by value because the coroutine uses it only after the delay, when a caller's
// temporary would be gone.
QCoro::Task<int> failureAfter(qint64 ms, QString text) {
    co_await delay(ms);
    throw AppError(text);
}

} // namespace

class ClockTest : public RuntimeTest {};

TEST_F(ClockTest, CallbacksRunInDueOrderAndNotBeforeTheirTime) {
    QStringList order;
    clock->schedule(300, [&] { order << "c"; });
    clock->schedule(100, [&] { order << "a"; });
    clock->schedule(100, [&] { order << "b"; });
    const auto cancelled = clock->schedule(200, [&] { order << "x"; });
    clock->cancel(cancelled);
    // At 99 both 100 ms callbacks are still pending; the next millisecond runs them in the order
    // they were scheduled.
    clock->advance(99);
    EXPECT_TRUE(order.isEmpty());
    clock->advance(1);
    EXPECT_EQ(order, (QStringList{"a", "b"}));
    // Passes both 200 (cancelled) and 300, and the clock ends at the full 600, not at the last
    // callback's time.
    clock->advance(500);
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(clock->monotonicMs(), 600);
}

TEST_F(ClockTest, PeriodicTimerTicksUntilCancelledFromItsOwnCallback) {
    Timer timer;
    int ticks = 0;
    timer.startPeriodic(1000, [&] {
        // The 10 s advance has room for ten ticks, so a count of 3 shows that the cancel takes
        // effect inside the same advance.
        if (++ticks == 3) timer.cancel();
    });
    clock->advance(10'000);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockTest, DestroyedTimerNeverFires) {
    int fired = 0;
    {
        // Leaves its scope with the callback still pending, so destruction has to cancel it.
        Timer timer;
        timer.startOnce(100, [&] { ++fired; });
    }
    clock->advance(1000);
    EXPECT_EQ(fired, 0);
}

TEST_F(ClockTest, RaceTakesTheFirstCompletionValueOrError) {
    struct Case {
        qint64 aMs;
        bool aFails;
        qint64 bMs;
        bool bFails;
        int expected; // -1: fails with "a", -2: fails with "b"
        qint64 doneAtMs;
    };
    const Case cases[] = {
        {100, false, 200, false, 1, 100},
        {300, false, 200, false, 2, 200},
        {100, true, 200, false, -1, 100},
        {300, false, 200, true, -2, 200},
    };
    for (const auto& c : cases) {
        // The clock runs on from case to case, so completion is measured from here.
        const qint64 start = clock->monotonicMs();
        std::vector<QCoro::Task<int>> tasks;
        tasks.push_back(c.aFails ? failureAfter(c.aMs, "a") : valueAfter(c.aMs, 1));
        tasks.push_back(c.bFails ? failureAfter(c.bMs, "b") : valueAfter(c.bMs, 2));
        auto out = spawn(race(std::move(tasks)));
        // With delays 300 and 200 the race is still open at 199 and done at 200 with the value 2.
        clock->advance(std::min(c.aMs, c.bMs) - 1);
        EXPECT_FALSE(out->done);
        clock->advance(1);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(clock->monotonicMs() - start, c.doneAtMs);
        if (c.expected > 0)
            EXPECT_EQ(*out->value, c.expected);
        else
            EXPECT_EQ(out->errorText(), c.expected == -1 ? "a" : "b");
        clock->advance(1000); // let the losers finish unobserved
    }
}

TEST_F(ClockTest, TimeoutFailsWithItsTextOnlyWhenTheTaskIsLate) {
    // The tasks need 2001 and 1999 ms against a limit of 2000, so one advance to the limit decides
    // both.
    auto late = spawn(withTimeout(valueAfter(2001, 7), 2000, "Channel x timed out."));
    auto early = spawn(withTimeout(valueAfter(1999, 7), 2000, "unused"));
    clock->advance(2000);
    ASSERT_TRUE(late->done && early->done);
    EXPECT_EQ(late->errorText(), "Channel x timed out.");
    EXPECT_EQ(*early->value, 7);
}

TEST_F(ClockTest, WhenAllWaitsForEveryTaskAndReportsTheFirstFailure) {
    // Captures nothing: each coroutine depends only on its own copies of ms and fail.
    auto make = [](qint64 ms, bool fail) -> QCoro::Task<void> {
        co_await delay(ms);
        if (fail) throw AppError(QString::number(ms));
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(make(500, false));
    tasks.push_back(make(100, true));
    tasks.push_back(make(800, false));
    // Fails at 50 ms, before the task that fails at 100, yet "100" is expected: first means first
    // in the list, not in time.
    tasks.push_back(make(50, true));
    auto out = spawn(whenAll(std::move(tasks)));
    clock->advance(799);
    EXPECT_FALSE(out->done);
    clock->advance(1);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorText(), "100");
}
