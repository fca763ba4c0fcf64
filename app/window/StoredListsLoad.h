#pragma once
// The remembered lists are read, decoded and sorted on a thread of their own
// while the window appears: five lists of ten thousand entries would keep it
// from the screen for a good part of a second. The window takes them when
// they are ready, or at once wherever it needs them sooner.

#include <QStringList>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/stored/FormMemory.h"

namespace quillet {

class TStoredListsLoad {
 public:
  struct Lists {
    // Each list's entries in the boxes' order; nothing where there is no file.
    std::array<std::optional<QStringList>, kRememberedListCount> entries;
    // The files that could not be read: path and why.
    std::vector<std::pair<std::string, std::string>> unread;
  };

  // Starts reading the lists the memory knows; done is called on the
  // reading thread once they are read (never after Take).
  TStoredListsLoad(FormMemory memory, std::function<void()> done);
  ~TStoredListsLoad();
  TStoredListsLoad(const TStoredListsLoad&) = delete;
  TStoredListsLoad& operator=(const TStoredListsLoad&) = delete;

  // Waits for the reading to end and hands over what it found; raises what
  // the reading met that is not a file it could not read.
  Lists Take();

 private:
  void Read(const FormMemory& memory);
  void ReadLists(const FormMemory& memory);

  Lists lists_;
  std::exception_ptr failure_;
  std::function<void()> done_;
  std::thread thread_;
};

}  // namespace quillet
