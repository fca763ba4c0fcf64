/*
 * Cancel raises the flag before running the stop function that a live Hook registered, under the
 * mutex the Hook takes to set or clear it; LimitMs clamps, e.g. 300 ms left and stepMs 2000 gives
 * 300.
 */
#include "app/discovery/DiscoveryCancel.h"

#include <algorithm>

namespace quillet {

void DiscoveryCancel::Cancel() {
  cancelled_.store(true);
  std::lock_guard lock(mutex_);
  if (stop_) stop_();
}

DiscoveryCancel::Hook::Hook(DiscoveryCancel& cancel, std::function<void()> stop) : cancel_(cancel) {
  std::lock_guard lock(cancel_.mutex_);
  cancel_.stop_ = std::move(stop);
}

DiscoveryCancel::Hook::~Hook() {
  std::lock_guard lock(cancel_.mutex_);
  cancel_.stop_ = nullptr;
}

int32_t SearchClock::LimitMs(int32_t stepMs) const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, stepMs));
}

}  // namespace quillet
