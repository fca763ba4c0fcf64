#pragma once
// A profile file of the standard form: "[SECTION]" lines followed by
// "key=value" lines. Sections and keys are compared case-insensitively
// (ASCII); values are stored unquoted and unencoded.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/stored/FileAccess.h"

namespace quillet {

class TIniFile {
 public:
  // No file access here; the file is read at every ReadString and rewritten at
  // every WriteString. The form turns the file's bytes into the text the
  // values are taken from and back; by default the bytes are the text.
  explicit TIniFile(std::string path, FileTextForm form = {});

  // A bigger file, or anything but a regular file, is not read (values are
  // their defaults) and never written over: settings are a few kilobytes,
  // and the file is read at every value.
  static constexpr std::size_t kMaxSize = std::size_t{1} << 20;

  // The stored value, or defaultValue when the file, the section or the key is
  // missing or the file cannot be read. Never throws on a missing file.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // Stores the value at once, creating the file and the section as needed.
  // The file is replaced whole (written beside it, flushed, renamed into
  // place) and, when created, readable by its owner only. A value holding CR
  // or LF cannot be stored in a line and is cut at the first of them.
  // Raises EIniFileException "Unable to write to <path>" on any failure; the
  // old file then stays as it was.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  const std::string& FileName() const { return path_; }

 private:
  std::string path_;
  FileTextForm form_;
};

}  // namespace quillet
