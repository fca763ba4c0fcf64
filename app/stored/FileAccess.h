#pragma once
// Reading a file whole, and replacing a file's whole content so that no
// reader ever finds it half written: the data goes to a new file beside the
// target, is flushed to disk and renamed over the target.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/LineSplitter.h"

namespace quillet {

// How a file's bytes become the text its reader works on, and that text the
// bytes again; a null conversion keeps the bytes as they are.
struct FileTextForm {
  std::string (*read)(std::string_view bytes) = nullptr;
  std::string (*write)(std::string_view text) = nullptr;

  std::string Read(std::string bytes) const { return read ? read(bytes) : bytes; }
  std::string Write(std::string text) const { return write ? write(text) : text; }
};

// A target we may not write to is refused (EACCES), as opening it would be.
// newFileMode: the mode of a file created afresh (the umask applies);
// keepMode: true keeps the mode of an existing target, false always gives
// newFileMode. A symbolic link is followed, so the file it names is replaced.
// Raises std::system_error with the failing call's errno; the target then
// stays as it was and the temporary file is removed.
void ReplaceFileContent(const std::string& path, std::string_view data, mode_t newFileMode,
                        bool keepMode);

// What ReadFileContent gives for anything but a regular file or a folder (a
// FIFO, a device, a socket): such a thing is never read, since it may never
// end or hold the program.
inline constexpr int kNotRegularFile = -1;
inline constexpr std::size_t kNoSizeLimit = static_cast<std::size_t>(-1);

// Reads the whole file into content, at most maxBytes of it; returns 0, or
// the errno of the failing call (ENOENT for a missing file, EISDIR for a
// directory), EFBIG when the file holds more than maxBytes (counted as it
// is read, not as its status says), kNotRegularFile for a file that is not a
// regular one, found so from its status before it is opened, and opened
// without waiting, so nothing put in its place holds the program.
int ReadFileContent(const std::string& path, std::string& content,
                    std::size_t maxBytes = kNoSizeLimit);

// The reason for the user of a failure ReadFileContent gave.
std::string ReadFailureText(int error);

// Reads the file, or fd from its position to its end, into the splitter;
// returns 0, or the errno of the failing call.
int ReadFileLines(const std::string& path, LineSplitter& splitter);
int ReadStreamLines(int fd, LineSplitter& splitter);

// Makes a rename or removal in the folder of path last through a crash
// (fsync of the folder); a folder that cannot be opened is passed over.
void SyncFolderOf(const std::string& path);

// The path made absolute against the working directory (not resolved further).
std::string AbsolutePath(const std::string& path);

}  // namespace quillet
