#pragma once
// The charset of an attached text file, for its Content-Type: a text part
// without one is US-ASCII (RFC 2046 section 4.1.2), so readers would show
// any other bytes garbled.

#include <string>
#include <string_view>

namespace quillet {

// Takes the file's bytes a block at a time, in order, and tells their
// charset once all are taken: "us-ascii" for ASCII, "utf-8" for valid UTF-8,
// else what the type library knows the bytes for (UTF-16 with its byte-order
// mark), else the ANSI code page's charset, the one the letter's own text
// goes in when it fits.
class TextCharsetScan {
 public:
  void Add(std::string_view block);
  // firstBytes: the file's first bytes, for the type library.
  std::string Charset(std::string_view firstBytes) const;

 private:
  bool ascii_ = true;
  bool utf8_ = true;
  std::string unfinished_;  // a character the last block began and did not end
};

}  // namespace quillet
