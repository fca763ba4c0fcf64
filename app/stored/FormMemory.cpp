/*
 * Finds where the settings file and the list files live and moves the window's texts and lists
 * between them and the caller. Texts go through TIniFile under SettingsKeys, lists through
 * LoadListFile and SaveListFile under ListFileNames, both in StoredTextForm; the plain-password
 * keys are read and written without passing that form. Each save first checks untouched_, filled
 * by KeepUntouched, and raises rather than write a file listed there.
 */
#include "app/stored/FormMemory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/stored/IniFile.h"
#include "app/stored/ListFile.h"
#include "app/stored/StoredText.h"
#include "app/stored/UnreadFiles.h"
#include "platform/Errors.h"

namespace quillet {

namespace {

constexpr const char* kSettingsFileName = "Quillet.ini";

// An empty folder stays empty, so a path built on it is a bare name relative to the working
// directory.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsWritableFolder(const std::string& folder) {
  struct stat info {};
  // An empty folder means the working directory; creating a file in a folder needs both write and
  // search permission on it.
  const std::string path = folder.empty() ? "." : folder;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A relative HOME is passed over as well; then the password database entry is used, and /tmp
  // when there is none.
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/tmp";
}

// XDG Base Directory: a relative $XDG_CONFIG_HOME is to be ignored.
std::string ConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return configHome;
  return WithSeparator(HomeFolder()) + ".config";
}

// Creates every missing folder of the path; the last one private to its owner.
void MakeFolders(const std::string& path) {
  // Starting past index 0 skips the leading slash: "/a/b/c" makes "/a" and "/a/b" with 0755, then
  // "/a/b/c" with 0700; mkdir results are not checked, so folders that exist are left as they are.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0700);
}

// A file, or anything else of that name that a read would fail on (a
// folder, a link into /proc); a dangling link counts as nothing.
bool ExistsInAnyForm(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

const std::array<SettingsKey, kRememberedTextCount>& SettingsKeys() {
  static const std::array<SettingsKey, kRememberedTextCount> keys = {{
      {"THEME1", "Theme1"},
      {"BODY", "Body"},
      {"FROM", "From"},
      {"TO", "To"},
      {"THEME", "Theme"},
      {"SERVER", "Name"},
      {"PORT", "Pop3Port"},  // holds the SMTP port despite its name; kept for old files
      {"LOGIN", "UserLogin"},
      {"NOCH", "Par"},
  }};
  return keys;
}

const std::array<const char*, kRememberedListCount>& ListFileNames() {
  static const std::array<const char*, kRememberedListCount> names = {
      "Theme1.txt", "Body.txt", "From.txt", "To.txt", "Theme.txt", "Cc.txt", "Bcc.txt",
      "ReplyTo.txt"};
  return names;
}

FormMemory::FormMemory(std::string settingsPath, std::string listFolder)
    : settingsPath_(std::move(settingsPath)), listFolder_(std::move(listFolder)) {}

std::string FormMemory::SettingsPathFor(const std::string& programDir) {
  if (IsWritableFolder(programDir)) return WithSeparator(programDir) + kSettingsFileName;
  const std::string folder = WithSeparator(ConfigFolder()) + "quillet";
  MakeFolders(folder);
  return folder + "/" + kSettingsFileName;
}

FormMemory FormMemory::ForProgramFolder(const std::string& programDir) {
  std::string settingsPath = SettingsPathFor(programDir);
  // Comparing with the path beside the program tells which choice SettingsPathFor made; then the
  // list folder is empty, meaning the working directory.
  if (settingsPath == WithSeparator(programDir) + kSettingsFileName) return {settingsPath, ""};
  // The settings file's folder, e.g. "~/.config/quillet" from "~/.config/quillet/Quillet.ini".
  std::string listFolder = settingsPath.substr(0, settingsPath.rfind('/'));
  return {std::move(settingsPath), std::move(listFolder)};
}

std::string FormMemory::ListFilePath(RememberedList list) const {
  return WithSeparator(listFolder_) + ListFileNames()[static_cast<size_t>(list)];
}

std::array<std::string, kRememberedTextCount> FormMemory::RestoreTexts(
    const std::array<std::string, kRememberedTextCount>& current) const {
  const TIniFile settings(settingsPath_, StoredTextForm());
  std::array<std::string, kRememberedTextCount> texts;
  for (size_t i = 0; i < kRememberedTextCount; ++i) {
    // The current text is the default, so a missing key leaves that text as it was.
    texts[i] = settings.ReadString(SettingsKeys()[i].section, SettingsKeys()[i].key, current[i]);
  }
  return texts;
}

std::optional<std::string> FormMemory::SettingsReadFailure() const {
  std::string content;
  const int error = ReadFileContent(settingsPath_, content, TIniFile::kMaxSize);
  // Only a missing file is no failure; a folder of that name gives EISDIR and so a message.
  if (error == 0 || error == ENOENT) return std::nullopt;
  return "Cannot open file \"" + AbsolutePath(settingsPath_) + "\". " + ReadFailureText(error);
}

void FormMemory::RestoreLists(
    const std::function<void(RememberedList, StringList)>& found,
    const std::function<void(RememberedList, const std::string&)>& failed) const {
  for (size_t i = 0; i < kRememberedListCount; ++i) {
    const auto list = static_cast<RememberedList>(i);
    const std::string path = ListFilePath(list);
    if (!ExistsInAnyForm(path)) continue;
    StringList items;
    try {
      items = LoadListFile(path, StoredTextForm());
    } catch (const EFOpenError& error) {
      failed(list, error.Message());
      continue;
    }
    found(list, std::move(items));
  }
}

void FormMemory::SaveList(RememberedList list, const StringList& items) const {
  const std::string path = ListFilePath(list);
  // The untouched check comes first, so even an empty on-demand list raises for a kept file.
  if (untouched_.contains(path)) {
    throw EFCreateError("Cannot create file \"" + AbsolutePath(path) + "\". " + kLeftAsItWas);
  }
  // Relies on the enum order: Cc, Bcc and ReplyTo are the last three.
  const bool shownOnDemand = list >= RememberedList::Cc;
  // A file that exists is still written when its list is empty, so emptying a list is saved too.
  if (shownOnDemand && items.empty() && !ExistsInAnyForm(path)) return;
  SaveListFile(path, items, StoredTextForm());
}

void FormMemory::SaveLists(const std::array<StringList, kRememberedListCount>& lists) const {
  for (size_t i = 0; i < kRememberedListCount; ++i) {
    SaveList(static_cast<RememberedList>(i), lists[i]);
  }
}

void FormMemory::CheckSettingsWritable() const {
  if (untouched_.contains(settingsPath_)) {
    throw EIniFileException("Unable to write to " + settingsPath_ + ". " + kLeftAsItWas);
  }
}

std::string FormMemory::PlainPasswordKey(const std::string& server) {
  // Trimmed and lower-cased so differently typed names share one key; "[::1]" becomes "::1".
  std::string key = LowerCaseAscii(Trim(server));
  // A key line may not begin with "[" (a section) nor hold "=".
  if (key.size() >= 2 && key.front() == '[' && key.back() == ']') key = key.substr(1, key.size() - 2);
  return key;
}

bool FormMemory::PlainPasswordAllowed(const std::string& server) const {
  const std::string key = PlainPasswordKey(server);
  if (key.empty()) return false;
  // Only the trimmed value "1" allows; a missing key reads as "0".
  return Trim(TIniFile(settingsPath_).ReadString(kPlainPasswordSection, key, "0")) == "1";
}

void FormMemory::RememberServer(const std::string& server) const {
  const std::string key = PlainPasswordKey(server);
  // A key still holding '=', '[' or ']' (say "a=b") is not written, since a settings line could
  // not hold it.
  if (key.empty() || key.find_first_of("=[]") != std::string::npos) return;
  CheckSettingsWritable();
  TIniFile settings(settingsPath_);
  // A value no user writes tells a missing key from a present one.
  constexpr const char* kMissing = "\x01";
  // Any value already there, a "1" included, is kept; only a missing key gets "0".
  if (settings.ReadString(kPlainPasswordSection, key, kMissing) != kMissing) return;
  settings.WriteString(kPlainPasswordSection, key, "0");
}

void FormMemory::SaveTexts(const std::array<std::string, kRememberedTextCount>& texts) const {
  // Checked before any write, so a file kept untouched gets none of the nine keys.
  CheckSettingsWritable();
  TIniFile settings(settingsPath_, StoredTextForm());
  for (size_t i = 0; i < kRememberedTextCount; ++i) {
    settings.WriteString(SettingsKeys()[i].section, SettingsKeys()[i].key, texts[i]);
  }
}

}  // namespace quillet
