/*
 * Writes text as ANSI code page bytes when it fits, otherwise as UTF-8 behind a byte-order mark,
 * and reads bytes back by that mark; StoredTextForm pairs the reader with the writer.
 */
#include "app/StoredText.h"

#include <optional>
#include <utility>

#include "platform/CodePage.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

bool HasByteOrderMark(std::string_view bytes) { return bytes.starts_with(kUtf8ByteOrderMark); }

}  // namespace

std::string StoredBytes(std::string_view text) {
  std::optional<std::string> ansi = InAnsiCodePage(text);
  // ANSI bytes that begin like a byte-order mark would be read back as UTF-8.
  if (ansi && !HasByteOrderMark(*ansi)) return std::move(*ansi);
  std::string marked(kUtf8ByteOrderMark);
  marked += text;
  return marked;
}

std::string StoredText(std::string_view bytes) {
  if (HasByteOrderMark(bytes)) return std::string(bytes.substr(kUtf8ByteOrderMark.size()));
  return AnsiToUtf8(bytes);
}

std::string LetterFileText(std::string_view bytes) {
  // Letter files also take unmarked UTF-8: bytes that are valid UTF-8 and not all ASCII are kept
  // as they are.
  if (!HasByteOrderMark(bytes) && !IsAscii(bytes) && IsValidUtf8(bytes)) return std::string(bytes);
  return StoredText(bytes);
}

FileTextForm StoredTextForm() { return {&StoredText, &StoredBytes}; }

}  // namespace quillet
