/*
 * Turns a Draft into line-based text and back, and keeps that text in one file. Save writes
 * DraftText through ReplaceFileContent, Load reads at most kMaxSize bytes into ParseDraft, and
 * Discard unlinks the file. A failed Load sets untouched_, after which Save raises and Discard
 * does nothing, so a draft this keeper could not read is left as it was.
 */
#include "app/stored/DraftKeeper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/stored/FileAccess.h"
#include "app/stored/UnreadFiles.h"
#include "platform/Errors.h"

namespace quillet {

namespace {

constexpr std::string_view kFirstLine = "Quillet draft 1\n";
constexpr std::string_view kLetterLine = "Letter:\n";
constexpr std::string_view kAttachmentName = "Attachment";
constexpr const char* kDraftFileName = "Quillet.draft";

// The backslash itself is escaped too, so a value holding a backslash then 'n' is written as three
// characters and never read back as a line feed.
std::string Escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is; after a backslash any character but n or
    // r stands for itself, so a doubled backslash gives one.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::optional<std::string> Draft::Field(std::string_view name) const {
  for (const auto& [fieldName, text] : fields) {
    if (fieldName == name) return text;
  }
  return std::nullopt;
}

std::string DraftText(const Draft& draft) {
  std::string text(kFirstLine);
  for (const auto& [name, value] : draft.fields) text += name + "=" + Escaped(value) + "\n";
  for (const std::string& path : draft.attachments) {
    text += std::string(kAttachmentName) + "=" + Escaped(path) + "\n";
  }
  text += kLetterLine;
  return text + draft.letter;
}

std::optional<Draft> ParseDraft(std::string_view text) {
  // substr of a shorter text gives the whole text, which then differs from the first line, so a
  // short or empty text is no draft.
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return std::nullopt;
  Draft draft;
  size_t at = kFirstLine.size();
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at + 1);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (line == kLetterLine) {
      draft.letter = std::string(text.substr(at));
      break;
    }
    const size_t equals = line.find('=');
    // The value's length drops the '=' and the line feed: for the line To=a plus its LF, size 5
    // and equals 2 give length 1, the value "a". An unterminated last line is skipped.
    if (equals == std::string_view::npos || line.back() != '\n') continue;
    const std::string_view name = line.substr(0, equals);
    std::string value = Unescaped(line.substr(equals + 1, line.size() - equals - 2));
    if (name == kAttachmentName) {
      draft.attachments.push_back(std::move(value));
    } else {
      draft.fields.emplace_back(std::string(name), std::move(value));
    }
  }
  return draft;
}

std::string TDraftKeeper::PathBeside(const std::string& settingsPath) {
  const size_t slash = settingsPath.rfind('/');
  // Without a slash the bare name comes back, so the draft sits in the working directory;
  // "/etc/Quillet.ini" gives "/etc/Quillet.draft".
  return (slash == std::string::npos ? std::string() : settingsPath.substr(0, slash + 1)) +
         kDraftFileName;
}

void TDraftKeeper::Save(const Draft& draft) const {
  if (untouched_) {
    throw EFCreateError("Cannot create file \"" + AbsolutePath(path_) + "\". " + kLeftAsItWas);
  }
  try {
    // The draft may hold addresses and a private letter: owner only.
    ReplaceFileContent(path_, DraftText(draft), 0600, /*keepMode=*/false);
  } catch (const std::system_error& error) {
    throw EFCreateError("Cannot create file \"" + AbsolutePath(path_) + "\". " +
                        std::strerror(error.code().value()));
  }
}

std::optional<Draft> TDraftKeeper::Load() const {
  std::string content;
  const int error = ReadFileContent(path_, content, kMaxSize);
  // A missing draft is no draft and leaves untouched_ clear, so a later Save may still create the
  // file.
  if (error == ENOENT) return std::nullopt;
  if (error != 0) {
    untouched_ = true;
    throw EFOpenError("Cannot open file \"" + AbsolutePath(path_) + "\". " +
                      ReadFailureText(error));
  }
  return ParseDraft(content);
}

void TDraftKeeper::Discard() const {
  if (!untouched_) ::unlink(path_.c_str());
}

}  // namespace quillet
