// A check repeated at a fixed period for a limited number of ticks: every tick but the last asks
// the check, the last tick only ends the poll (a budget of 20 ticks asks at most 19 times). The
// answer decides whether the poll ends early. Answers that arrive after the poll ended or was
// started again are dropped.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace lingora {

class BudgetPoll {
  public:
    using Check = std::function<QCoro::Task<bool>()>;
    // Receives each answer; returns true to end the poll.
    using Answer = std::function<bool(bool answer)>;

    BudgetPoll() = default;
    ~BudgetPoll() { stop(); }
    BudgetPoll(const BudgetPoll&) = delete;
    BudgetPoll& operator=(const BudgetPoll&) = delete;

    // (Re)starts the poll; the first tick comes one period from now. exhausted runs when the last
    // tick ends the poll without an answer having ended it.
    void start(qint64 periodMs, int budget, Check check, Answer answer, std::function<void()> exhausted = {});
    void stop();
    bool isActive() const { return timer_.isActive(); }
    int ticks() const { return ticks_; }
    int checks() const { return checks_; }

  private:
    void tick();

    Timer timer_;
    int budget_ = 0;
    int ticks_ = 0;
    int checks_ = 0;
    Check check_;
    Answer answer_;
    std::function<void()> exhausted_;
    // Tells answers of an earlier run (or of a stopped poll) apart.
    std::shared_ptr<int> run_ = std::make_shared<int>(0);
};

} // namespace lingora
