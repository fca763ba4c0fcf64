#pragma once
// The local record of sent letters: one mbox file (mboxrd form) to which every
// delivered message is appended, readable by its owner only.
//
// An entry is the line "From <envelope sender> <date as asctime writes it>",
// the message's lines with LF line ends, every line that matches ^>*"From "
// given one more ">", and an empty line.

#include <ctime>
#include <string>

namespace quillet {

class TSentMessageFile;

// The separator line without its LF; an empty or blank-holding sender is
// written as the placeholder mbox readers expect.
std::string MboxFromLine(const std::string& envelopeSender, std::time_t when);

// The line as mboxrd stores it: one ">" more before a "From " behind ">"s.
std::string MboxrdEscaped(std::string line);

// Appends the message to the file at path, creating it (0600) when missing.
// The file is locked (flock) while it grows, so two programs never interleave
// their entries, and a journal beside it ("<path>.pending") lets the next
// append cut away what a crash left half written. Returns a warning for the
// user, or "": a journal there that this program did not write is moved to
// "<path>.pending.ignored" and the record left as it is.
// Raises EFCreateError "Cannot write file "<path>". <reason>"; the file then
// holds what it held before.
std::string AppendToSentRecord(const std::string& path, const std::string& envelopeSender,
                        std::time_t when, const TSentMessageFile& message);

}  // namespace quillet
