#pragma once
// quillet-send's body file, never held whole: its lines are noted as it is
// read, and read from it again whenever they are wanted. The charset, the
// transfer form and the size need only what was noted; the send itself reads
// the file once more, a block at a time.

#include <string>
#include <string_view>

#include "platform/LineText.h"

namespace quillet {

// Reads the file into text, noting its lines, and makes text read the file
// again on every later visit; the lines of a file that cannot be read again
// (a pipe, a device) or whose status does not tell its size (/proc, /sys)
// are kept in text instead. Returns 0, or the
// errno of the failing call. A later visit raises EStreamError, before or
// while it gives the lines, when the file is not the one first read: another
// file under its name, another size or modification time, other lines. The
// letter being written then stays unfinished.
int ReadBodyFile(const std::string& path, std::string_view droppedPrefix, LineText& text);

}  // namespace quillet
