// One thread that runs tasks after a delay, so that a delayed answer holds no gRPC thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace lingora::server {

class DelayTimer {
  public:
    DelayTimer();
    ~DelayTimer();
    DelayTimer(const DelayTimer&) = delete;
    DelayTimer& operator=(const DelayTimer&) = delete;

    void schedule(std::chrono::milliseconds delay, std::function<void()> task);
    // Runs every task still waiting at once, then ends the thread.
    void stop();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lingora::server
