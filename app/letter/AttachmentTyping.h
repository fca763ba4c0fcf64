#pragma once
// Typing a file costs libmagic most of a millisecond when the file is text,
// and a text file is read whole for its charset: a letter with thousands of
// files would spend seconds on it. Checked files are typed on threads of their
// own while the caller goes on - the connection opens, the window takes keys -
// and the types are waited for only where they are needed.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "app/letter/Attachment.h"

namespace quillet {

class TAttachmentTyping {
 public:
  // Called once every file is typed or has failed, on one of the typing
  // threads (or at once, on the caller's, when no file needed typing); never
  // after the typing was stopped.
  using Done = std::function<void()>;

  // Starts typing those of the checked files that have no type yet
  // (TypeCheckedAttachment), on at most as many threads as there are cores
  // (four at most).
  explicit TAttachmentTyping(std::vector<AttachmentFile> files, Done done = {});
  // Stops: the files not begun stay untyped; the one each thread is on is finished.
  ~TAttachmentTyping();
  TAttachmentTyping(const TAttachmentTyping&) = delete;
  TAttachmentTyping& operator=(const TAttachmentTyping&) = delete;

  // Waits for the typing to end and returns the files typed, in their
  // order; raises the error of the first file (in that order) that could
  // not be typed. May be called again, with the same outcome.
  const std::vector<AttachmentFile>& Wait();

 private:
  void TypeFiles();
  void Join();

  std::vector<AttachmentFile> files_;
  std::vector<std::exception_ptr> errors_;
  Done done_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> running_{0};
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> threads_;
};

}  // namespace quillet
