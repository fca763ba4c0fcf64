#pragma once
// The letter being written, kept on disk until it is sent, so a crash, a
// killed session or a plain close loses nothing: the next start brings it
// back. The draft is UTF-8 text, replaced atomically at every save.
//
// File form: the line "Quillet draft 1", one line "name=value" per box (a
// backslash, CR and LF in a value written as \\, \r and \n), one line
// "Attachment=path" per attached file in order (escaped alike), the line
// "Letter:" and, after it, the letter's text exactly as it stands. A draft
// of an older version, without attachment lines, reads as one without files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

struct Draft {
  std::vector<std::pair<std::string, std::string>> fields;  // box name, text
  std::string letter;
  std::vector<std::string> attachments;  // UTF-8 paths of the attached files, in order

  // The text of the named box, or nothing when the draft has none.
  std::optional<std::string> Field(std::string_view name) const;
  bool operator==(const Draft&) const = default;
};

std::string DraftText(const Draft& draft);
// Forgiving: unknown or malformed lines are skipped; a text without the first
// line is no draft (nothing).
std::optional<Draft> ParseDraft(std::string_view text);

class TDraftKeeper {
 public:
  // A bigger draft is not opened: the editor would need most of a minute
  // and ten times the file's size in memory to show it.
  static constexpr std::size_t kMaxSize = std::size_t{8} << 20;

  explicit TDraftKeeper(std::string path) : path_(std::move(path)) {}

  // "Quillet.draft" in the folder of the settings file.
  static std::string PathBeside(const std::string& settingsPath);

  // Raises EFCreateError when the draft cannot be written; the draft saved
  // before stays whole then. The file is readable by its owner only.
  void Save(const Draft& draft) const;
  // Nothing when there is no draft; raises EFOpenError when one exists but
  // cannot be read, is no regular file (a link to /dev/zero, a FIFO) or is
  // bigger than kMaxSize ("File too large", counted as it is read). From then
  // on this keeper never writes over the file nor removes it: Save raises
  // EFCreateError with kLeftAsItWas as the reason, Discard does nothing.
  std::optional<Draft> Load() const;
  // After the letter went: the draft goes. A missing draft is no error.
  void Discard() const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  // Set by a failed Load; a const keeper still learns it.
  mutable bool untouched_ = false;
};

}  // namespace quillet
