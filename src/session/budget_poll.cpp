/*
 * Runs a check on a timer until an answer or the tick budget ends it. Each asking tick spawns
 * askOnce, which reports a failed check as false. The reply carries the run number it was asked
 * under, and stop, which start also calls, raises that number, so late replies no longer match.
 */
#include "budget_poll.h"

#include "async.h"
#include "logging.h"

namespace lingora {

namespace {

QCoro::Task<void> askOnce(BudgetPoll::Check check, std::function<void(bool)> deliver) {
    auto ask = settle(check());
    const auto out = co_await ask;
    if (out.error) {
        qCDebug(lcSession).noquote() << "Poll check failed:" << out.errorText();
        deliver(false);
        co_return;
    }
    deliver(*out.value);
}

} // namespace

void BudgetPoll::start(qint64 periodMs, int budget, Check check, Answer answer,
                       std::function<void()> exhausted) {
    stop();
    budget_ = budget;
    ticks_ = 0;
    checks_ = 0;
    check_ = std::move(check);
    answer_ = std::move(answer);
    exhausted_ = std::move(exhausted);
    timer_.startPeriodic(periodMs, [this] { tick(); });
}

void BudgetPoll::stop() {
    timer_.cancel();
    ++*run_;
}

void BudgetPoll::tick() {
    ++ticks_;
    if (ticks_ >= budget_) {
        stop();
        // The poll is already stopped and the callback is copied, because it may call start, which
        // replaces the member while it runs.
        if (const auto exhausted = exhausted_) exhausted();
        return;
    }
    ++checks_;
    std::weak_ptr<int> weak = run_;
    const int run = *run_;
    spawn(askOnce(check_, [this, weak, run](bool answer) {
        const auto current = weak.lock();
        if (!current || *current != run) return;
        // The answer may start the poll afresh; only this run is ended by its verdict.
        const Answer handle = answer_;
        if (handle(answer) && *current == run) stop();
    }));
}

} // namespace lingora
