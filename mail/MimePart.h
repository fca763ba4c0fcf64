#pragma once
// An attached file as the message sees it: the name the reader gets, the
// media type, and a source that hands over the body's bytes a block at a time
// while the message is written, so a large file is never held whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillet {

class TQlPartSource {
 public:
  using BlockSink = std::function<void(std::string_view block)>;

  virtual ~TQlPartSource() = default;
  // The number of bytes ReadBlocks hands over; the message's size is counted
  // from it before anything is read.
  virtual uint64_t Size() const = 0;
  // Hands every byte to the sink in order, in blocks of any size. Raises (the
  // message then must not be finished) when the bytes cannot all be read or
  // are no longer the Size bytes announced.
  virtual void ReadBlocks(const BlockSink& sink) = 0;
};

// Bytes already in memory.
class TQlStringSource : public TQlPartSource {
 public:
  explicit TQlStringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadBlocks(const BlockSink& sink) override {
    if (!bytes_.empty()) sink(bytes_);
  }

 private:
  std::string bytes_;
};

struct TQlAttachment {
  TQlAttachment() = default;
  TQlAttachment(std::string name, std::string type, std::shared_ptr<TQlPartSource> bytes,
                std::string textCharset = {})
      : fileName(std::move(name)),
        contentType(std::move(type)),
        source(std::move(bytes)),
        charset(std::move(textCharset)) {}

  std::string fileName;     // UTF-8, without a folder
  std::string contentType;  // "type/subtype"
  std::shared_ptr<TQlPartSource> source;
  std::string charset;      // of a text type: the charset its bytes are in; "" for none
};

}  // namespace quillet
