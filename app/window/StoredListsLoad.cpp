/*
 * A thread started by the constructor reads each remembered list, decodes it and sorts it, and
 * gathers the files it could not read apart from the lists. Any other exception is kept, and Take
 * rethrows it after joining the thread.
 */
#include "app/window/StoredListsLoad.h"

#include "app/window/AnsiBridge.h"
#include "app/window/SortedComboBox.h"

namespace quillet {

// thread_ is the last member, so done_, lists_ and failure_ exist before the thread can touch
// them.
TStoredListsLoad::TStoredListsLoad(FormMemory memory, std::function<void()> done)
    : done_(std::move(done)), thread_([this, memory = std::move(memory)] { Read(memory); }) {}

TStoredListsLoad::~TStoredListsLoad() {
  if (thread_.joinable()) thread_.join();
}

void TStoredListsLoad::Read(const FormMemory& memory) {
  try {
    ReadLists(memory);
  } catch (...) {
    failure_ = std::current_exception();
  }
  if (done_) done_();
}

void TStoredListsLoad::ReadLists(const FormMemory& memory) {
  memory.RestoreLists(
      [this](RememberedList list, StringList items) {
        lists_.entries[static_cast<std::size_t>(list)] = TSortedComboBox::Sorted(FromUtf8List(items));
      },
      [this, &memory](RememberedList list, const std::string& message) {
        lists_.unread.emplace_back(memory.ListFilePath(list), message);
      });
}

TStoredListsLoad::Lists TStoredListsLoad::Take() {
  if (thread_.joinable()) thread_.join();
  done_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return std::move(lists_);
}

}  // namespace quillet
