#pragma once
// Text kept in the program's own files (the settings file, the list files,
// letter files saved from the editor). A file whose text all fits the ANSI
// code page holds today's ANSI bytes, so existing files and other readers see
// no change; a file with any character the code page lacks is written as
// UTF-8 behind a byte-order mark, so that nothing typed is lost. Text on this
// side is UTF-8.

#include <string>
#include <string_view>

#include "app/stored/FileAccess.h"

namespace quillet {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The bytes of a file holding the UTF-8 text.
std::string StoredBytes(std::string_view text);

// The UTF-8 text of a stored file: UTF-8 after a byte-order mark, else ANSI,
// where a byte the code page leaves undefined becomes the control character
// of its number (U+0080 to U+009F), so that no byte is lost.
std::string StoredText(std::string_view bytes);

// The UTF-8 text of a letter file, which may come from any editor: besides a
// marked file, one that is well-formed UTF-8 and holds a non-ASCII character
// is read as UTF-8; anything else as ANSI.
std::string LetterFileText(std::string_view bytes);

// StoredText and StoredBytes as the form of a settings or list file.
FileTextForm StoredTextForm();

}  // namespace quillet
