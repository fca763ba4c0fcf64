/*
 * Loads and saves the remembered lists as line files through a FileTextForm, raising the program's
 * own open or create error with the file's full path on failure. Loading reads at most
 * kMaxListFileSize bytes, drops NUL bytes, decodes through the form and splits into lines; saving
 * joins the items, encodes them and hands them to ReplaceFileContent.
 */
#include "app/stored/ListFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/stored/FileAccess.h"
#include "platform/Errors.h"

namespace quillet {

namespace {

[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
  throw EFOpenError("Cannot open file \"" + AbsolutePath(path) + "\". " + ReadFailureText(error));
}

}  // namespace

StringList LoadListFile(const std::string& path, const FileTextForm& form) {
  std::string content;
  // A nonzero errno ends the load with EFOpenError, so no partial list is returned.
  if (const int error = ReadFileContent(path, content, kMaxListFileSize); error != 0) {
    RaiseOpenError(path, error);
  }
  // A NUL byte is no text of an item: it goes, and everything after it stays.
  std::erase(content, '\0');
  return SplitLines(form.Read(std::move(content)));
}

void SaveListFile(const std::string& path, const StringList& items, const FileTextForm& form) {
  try {
    ReplaceFileContent(path, form.Write(JoinLines(items)), 0666, /*keepMode=*/true);
  } catch (const std::system_error& error) {
    throw EFCreateError("Cannot create file \"" + AbsolutePath(path) + "\". " +
                        std::strerror(error.code().value()));
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace quillet
