#pragma once
// The remembered lists' files: plain 8-bit text, one item a line.

#include <cstddef>
#include <string>

#include "app/stored/FileAccess.h"
#include "platform/TextUtils.h"

namespace quillet {

// A bigger list file is not read: the window would wait many seconds for
// its box, and at every close for its rewrite.
inline constexpr std::size_t kMaxListFileSize = std::size_t{4} << 20;

// Reads the file's lines: a line ends at CR, at LF or at CR LF; a final line
// without an end counts; a break at the very end adds no empty item; reading
// drops every NUL byte and reads on after it; empty lines are items.
// The form turns the file's bytes into the text that is split (by default the
// bytes themselves).
// Raises EFOpenError "Cannot open file "<full path>". <system text>", the
// text "File too large" for a file over kMaxListFileSize and "It is not a
// regular file (...)" for a FIFO, a device or a socket, which is never read.
StringList LoadListFile(const std::string& path, const FileTextForm& form = {});

// Writes every item followed by CR LF (an empty list gives an empty file),
// through the form. The text goes to a temporary file beside the target that
// is flushed to disk and then renamed into place, so a failure never leaves a
// truncated file.
// Raises EFCreateError "Cannot create file "<full path>". <system text>".
void SaveListFile(const std::string& path, const StringList& items,
                  const FileTextForm& form = {});

// True only for an existing file; a directory of that name does not count.
bool FileExists(const std::string& path);

}  // namespace quillet
