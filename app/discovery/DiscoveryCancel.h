#pragma once
// Ends a running search from another thread, at once: the step under way
// gets its own way of stopping (an abort of its connection, a wake-up of
// its wait), and every step checks the flag before it starts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quillet {

class DiscoveryCancel {
 public:
  // Thread-safe.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

  // While it lives, Cancel also calls stop (on the cancelling thread).
  class Hook {
   public:
    Hook(DiscoveryCancel& cancel, std::function<void()> stop);
    ~Hook();
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

   private:
    DiscoveryCancel& cancel_;
  };

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> stop_;
};

// The search's overall time and each lookup's share of it.
class SearchClock {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SearchClock(int32_t totalMs) : deadline_(Clock::now() + std::chrono::milliseconds(totalMs)) {}
  // The step's own limit, cut to what is left of the whole; 0 when nothing is.
  int32_t LimitMs(int32_t stepMs) const;
  bool Expired() const { return LimitMs(1) == 0; }

 private:
  Clock::time_point deadline_;
};

}  // namespace quillet
