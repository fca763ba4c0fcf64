/*
 * Keeps one socket stack for the whole process, alive while at least one component exists, and
 * gives every component status texts and progress events. The first constructor creates the stack
 * and publishes it through an atomic pointer that SocketStack reads without the lock, and the last
 * destructor withdraws and frees it. Progress is counted separately for reading and writing, and
 * nested Begin and End calls report only at the outermost level.
 */
#include "net/Component.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "net/StackSockets.h"
#include "platform/Errors.h"

namespace quillet {
namespace {

// The live components and the stack they share; the count and the stack's
// creation and release change together under the lock.
std::mutex componentGuard;
int32_t liveComponents = 0;
std::unique_ptr<TQlStack> ownedStack;
std::atomic<TQlStack*> currentStack{nullptr};

// Indexed by the TQlStatus value, so the order and the nine entries must match the enum.
constexpr const char* kStatusTexts[] = {
    "Resolving hostname %s.", "Connecting to %s.", "Connected.", "Disconnecting.",
    "Disconnected.", "%s", "%s", "%s", "%s"};

// Fills each "%s" with the next argument, an empty text when they run out.
std::string FormatStatus(const char* format, const std::vector<std::string>& args) {
  std::string text;
  size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < args.size()) text += args[next];
      ++next;
      // Steps past the 's'; "Connecting to %s." with {"mail.host"} gives "Connecting to
      // mail.host.".
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

}  // namespace

const char* StatusText(TQlStatus status) { return kStatusTexts[static_cast<int>(status)]; }

TQlStack& SocketStack() {
  TQlStack* stack = currentStack.load();
  if (stack == nullptr) throw EQlStackError("The socket stack is not running: no network component exists.");
  return *stack;
}

TQlComponent::TQlComponent() {
  std::lock_guard lock(componentGuard);
  if (liveComponents == 0) {
    ownedStack = std::make_unique<TQlStackSockets>();
    currentStack.store(ownedStack.get());
  }
  ++liveComponents;
}

TQlComponent::~TQlComponent() {
  std::lock_guard lock(componentGuard);
  if (--liveComponents == 0) {
    // The pointer is cleared before the stack is destroyed, so a later SocketStack throws instead
    // of reaching a freed stack.
    currentStack.store(nullptr);
    ownedStack.reset();
  }
}

void TQlComponent::ReportStatus(TQlStatus status, const std::vector<std::string>& args) {
  if (!onStatus_) return;
  onStatus_(*this, status, FormatStatus(StatusText(status), args));
}

void TQlComponent::BeginProgress(TWorkMode mode, int64_t total) {
  WorkRecord& work = Work(mode);
  // Only the outermost Begin records the total and fires OnWorkBegin; nested calls just deepen the
  // count.
  if (++work.nesting != 1) return;
  work.expected = total;
  work.running = 0;
  if (onWorkBegin_) onWorkBegin_(*this, mode, total);
}

void TQlComponent::AddProgress(TWorkMode mode, int64_t count) {
  WorkRecord& work = Work(mode);
  // Counts outside any Begin are dropped; the event carries the running total, not the step.
  if (work.nesting < 1) return;
  work.running += count;
  if (onWork_) onWork_(*this, mode, work.running);
}

void TQlComponent::EndProgress(TWorkMode mode) {
  WorkRecord& work = Work(mode);
  if (work.nesting == 1 && onWorkEnd_) onWorkEnd_(*this, mode);
  --work.nesting;
}

}  // namespace quillet
