/*
 * Types the untyped checked files on worker threads. Each thread takes the next index from a
 * shared atomic counter and types that file in place in files_, storing any failure at the same
 * index in errors_, so results keep the input order. The thread that brings running_ to zero calls
 * done_ unless the typing was stopped. Wait joins the threads and rethrows the first stored error.
 */
#include "app/letter/AttachmentTyping.h"

#include <algorithm>

namespace quillet {

namespace {

constexpr unsigned kMostThreads = 4;

size_t ThreadsFor(size_t untyped) {
  // hardware_concurrency may report 0, so at least one thread is kept; with 8 cores and 3 untyped
  // files, 3 threads run.
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMostThreads));
  return std::min<size_t>(untyped, cores);
}

}  // namespace

TAttachmentTyping::TAttachmentTyping(std::vector<AttachmentFile> files, Done done)
    : files_(std::move(files)), errors_(files_.size()), done_(std::move(done)) {
  const size_t untyped = static_cast<size_t>(std::count_if(
      files_.begin(), files_.end(), [](const AttachmentFile& file) { return file.contentType.empty(); }));
  const size_t threads = ThreadsFor(untyped);
  if (threads == 0) {
    if (done_) done_();
    return;
  }
  running_ = threads;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { TypeFiles(); });
}

TAttachmentTyping::~TAttachmentTyping() {
  stopped_ = true;
  Join();
}

void TAttachmentTyping::TypeFiles() {
  // Typed files are visited too; TypeCheckedAttachment returns at once for them.
  for (size_t i = next_++; i < files_.size() && !stopped_; i = next_++) {
    try {
      TypeCheckedAttachment(files_[i]);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  }
  if (--running_ == 0 && !stopped_ && done_) done_();
}

void TAttachmentTyping::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

const std::vector<AttachmentFile>& TAttachmentTyping::Wait() {
  Join();
  for (const std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
  return files_;
}

}  // namespace quillet
