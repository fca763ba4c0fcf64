#pragma once
// What the window remembers between runs: the texts of its five drop-down
// boxes and four edit fields in the settings file, and the item lists of
// those boxes and of the three address rows in list files. The window hands in and takes back texts and lists in
// UTF-8; each file keeps them in the stored form of app/StoredText.h (ANSI
// bytes while they fit the code page, else UTF-8 behind a byte-order mark).

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/TextUtils.h"

namespace quillet {

// The remembered texts in the order they are restored and saved.
enum class RememberedText { Combo, Combo1, Combo2, Combo3, Combo4, Edit3, Edit6, Edit4, Edit5 };
inline constexpr std::size_t kRememberedTextCount = 9;

// The remembered lists in the order their files are read and written:
// Theme1.txt, Body.txt, From.txt, To.txt, Theme.txt, then the lists of the
// address rows shown on demand: Cc.txt, Bcc.txt, ReplyTo.txt.
enum class RememberedList { Combo, Combo1, Combo2, Combo3, Combo4, Cc, Bcc, ReplyTo };
inline constexpr std::size_t kRememberedListCount = 8;

struct SettingsKey {
  const char* section;
  const char* key;
};

// Section and key of each remembered text, indexed by RememberedText.
const std::array<SettingsKey, kRememberedTextCount>& SettingsKeys();
// File name of each remembered list, indexed by RememberedList.
const std::array<const char*, kRememberedListCount>& ListFileNames();

class FormMemory {
 public:
  // settingsPath: the settings file; listFolder: the folder of the list files
  // ("" for the working directory).
  FormMemory(std::string settingsPath, std::string listFolder);

  // Where the settings file lives: "Quillet.ini" in programDir when that
  // folder is writable; otherwise $XDG_CONFIG_HOME/quillet/Quillet.ini, else
  // ~/.config/quillet/Quillet.ini (the folder is created as needed).
  static std::string SettingsPathFor(const std::string& programDir);

  // The memory of a program in programDir: the settings file where
  // SettingsPathFor puts it; the list files in the working directory when the
  // settings file is beside the program, otherwise in the configuration
  // folder beside the settings file (an installed program is usually started
  // from the home folder, which is no place for them).
  static FormMemory ForProgramFolder(const std::string& programDir);

  // Each text as stored, or the current one when its value is missing.
  std::array<std::string, kRememberedTextCount> RestoreTexts(
      const std::array<std::string, kRememberedTextCount>& current) const;

  // The EFOpenError message "Cannot open file "<full path>". <system text>"
  // when the settings file exists (a folder of its name included) but cannot
  // be read, is no regular file or is bigger than TIniFile::kMaxSize;
  // nothing when it is readable or missing.
  std::optional<std::string> SettingsReadFailure() const;

  // Calls found(list, items) for each list file that exists, in order, and
  // failed(list, message) with the EFOpenError message for one that exists (a
  // folder of its name included) but cannot be read; the later ones are read
  // all the same.
  void RestoreLists(const std::function<void(RememberedList, StringList)>& found,
                    const std::function<void(RememberedList, const std::string&)>& failed) const;

  // Files (by the paths SettingsPath and ListFilePath give) that are never
  // written: a save that would write one raises its usual error with
  // kLeftAsItWas as the reason.
  void KeepUntouched(std::set<std::string> paths) { untouched_ = std::move(paths); }

  // Writes one list file; raises EFCreateError. The file of a list of a row
  // shown on demand is made only once the list holds an item, so a user who
  // never asks for those rows gets no new files.
  void SaveList(RememberedList list, const StringList& items) const;
  // Writes the list files in order; raises EFCreateError at the first
  // failure (the later ones are not written).
  void SaveLists(const std::array<StringList, kRememberedListCount>& lists) const;

  // Writes the nine texts in order; raises EIniFileException at the first failure.
  void SaveTexts(const std::array<std::string, kRememberedTextCount>& texts) const;

  // Section [PLAINPASSWORD] holds one key per server the user sent through
  // (its name as typed, lower case, without IPv6 brackets): "1" lets the
  // password go in clear text to that server when it offers no encryption,
  // anything else does not.
  static constexpr const char* kPlainPasswordSection = "PLAINPASSWORD";
  static std::string PlainPasswordKey(const std::string& server);
  bool PlainPasswordAllowed(const std::string& server) const;
  // Writes the server's key as "0" unless it is there already, so the user
  // finds it; nothing for an empty server name. Raises EIniFileException.
  void RememberServer(const std::string& server) const;

  const std::string& SettingsPath() const { return settingsPath_; }
  std::string ListFilePath(RememberedList list) const;

 private:
  void CheckSettingsWritable() const;

  std::string settingsPath_;
  std::string listFolder_;
  std::set<std::string> untouched_;
};

}  // namespace quillet
