#pragma once
// Body lines in the format=flowed form of RFC 3676: lines the editor wrapped
// can be joined again by the reader, lines the user ended stay lines.

#include <vector>

#include "platform/TextUtils.h"

namespace quillet {

// The lines as flowed text. softBreaks[i] true means line i was ended by the
// editor's wrap (a soft break): it ends in a blank (one is added when it has
// none). Any other line - a missing flag, the last line, each piece before a
// line break inside a stored line - ends in a hard break: its trailing blanks
// are trimmed (section 4.2), except the signature separator "-- " (4.3). A
// line starting with a blank, ">" or "From " is space-stuffed (4.4).
StringList FlowedLines(const StringList& lines, const std::vector<bool>& softBreaks);

}  // namespace quillet
