#include "app/letter/MediaType.h"

#include <magic.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/TextUtils.h"

namespace quillet {

namespace {

constexpr const char* kUnknownType = "application/octet-stream";

struct MagicCloser {
  void operator()(magic_t cookie) const { magic_close(cookie); }
};
using MagicCookie = std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser>;

// RFC 2045 section 5.1: type "/" subtype, each a token; anything else a
// library might answer never reaches a header.
bool IsMediaType(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool token = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    if (!token && i != slash) return false;
  }
  return true;
}

// One cookie per thread, its database read at the thread's first typing
// (under a millisecond: the compiled database is mapped): files are typed on
// several threads at once, and a cookie serves one caller at a time.
class MagicDatabase {
 public:
  // flags: what to tell (MAGIC_MIME_TYPE or MAGIC_MIME_ENCODING).
  std::string Answer(std::string_view bytes, int flags) {
    if (!tried_) {
      tried_ = true;
      cookie_.reset(magic_open(flags | MAGIC_ERROR));
      if (cookie_ && magic_load(cookie_.get(), nullptr) != 0) cookie_.reset();
    }
    if (!cookie_ || magic_setflags(cookie_.get(), flags | MAGIC_ERROR) != 0) return "";
    const char* type = magic_buffer(cookie_.get(), bytes.data(), bytes.size());
    return type == nullptr ? "" : LowerCaseAscii(type);
  }

 private:
  bool tried_ = false;
  MagicCookie cookie_;
};

std::string MagicAnswer(std::string_view bytes, int flags) {
  thread_local MagicDatabase database;
  return database.Answer(bytes, flags);
}

// What magic answers when the content alone does not tell: the name may.
bool MagicIsUnsure(const std::string& type) {
  return type.empty() || type == kUnknownType || type == "text/plain" ||
         type == "application/zip" || type == "application/x-empty" ||
         type == "inode/x-empty";
}

StringList GlobFiles() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  StringList files;
  while (!list.empty()) {
    const std::string dir = CutToken(list, ":");
    if (!dir.empty()) files.push_back(dir + "/mime/globs2");
  }
  return files;
}

struct GlobMatch {
  int weight = -1;
  size_t length = 0;
  std::string type;
};

// A "*.extension" glob of a glob list.
struct ExtensionGlob {
  int32_t weight = 0;
  std::string type;
  std::string extension;  // with its dot; in lower case unless caseSensitive
  bool caseSensitive = false;
};
using GlobList = std::vector<ExtensionGlob>;

// A line "weight:type:glob[:flags]"; only "*.extension" globs are kept.
void ReadGlobLine(const std::string& line, GlobList& globs) {
  if (line.empty() || line.front() == '#') return;
  std::string rest = line;
  int32_t weight = 0;
  if (!TryStrToInt(CutToken(rest, ":"), weight)) return;
  const std::string type = CutToken(rest, ":");
  const std::string glob = CutToken(rest, ":");
  const bool caseSensitive = rest.find("cs") != std::string::npos;
  if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.' ||
      glob.find_first_of("*?[", 1) != std::string::npos) {
    return;
  }
  const std::string extension = glob.substr(1);
  globs.push_back({weight, LowerCaseAscii(type),
                   caseSensitive ? extension : LowerCaseAscii(extension), caseSensitive});
}

void MatchGlob(const ExtensionGlob& glob, std::string_view name, std::string_view lowerName,
               GlobMatch& best) {
  const std::string_view subject = glob.caseSensitive ? name : lowerName;
  const std::string& wanted = glob.extension;
  if (subject.size() <= wanted.size() ||
      subject.substr(subject.size() - wanted.size()) != wanted) {
    return;
  }
  if (wanted.size() > best.length || (wanted.size() == best.length && glob.weight > best.weight)) {
    best = {glob.weight, wanted.size(), glob.type};
  }
}

// The glob lists of the folders XDG_DATA_DIRS names, read once for as long
// as it names the same folders; a missing list is none.
std::shared_ptr<const std::vector<GlobList>> GlobLists() {
  static std::mutex mutex;
  static std::string readFor;
  static std::shared_ptr<const std::vector<GlobList>> lists;
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string wanted = dirs != nullptr ? dirs : "";
  const std::lock_guard lock(mutex);
  if (!lists || readFor != wanted) {
    auto read = std::make_shared<std::vector<GlobList>>();
    for (const std::string& path : GlobFiles()) {
      std::ifstream file(path);
      if (!file) continue;
      GlobList& globs = read->emplace_back();
      for (std::string line; std::getline(file, line);) ReadGlobLine(line, globs);
    }
    lists = std::move(read);
    readFor = wanted;
  }
  return lists;
}

}  // namespace

std::string MediaTypeOfName(std::string_view fileName) {
  const std::string lowerName = LowerCaseAscii(fileName);
  for (const GlobList& globs : *GlobLists()) {
    GlobMatch best;
    for (const ExtensionGlob& glob : globs) MatchGlob(glob, fileName, lowerName, best);
    if (IsMediaType(best.type)) return best.type;
  }
  return "";
}

std::string MediaEncodingOf(std::string_view firstBytes) {
  return MagicAnswer(firstBytes, MAGIC_MIME_ENCODING);
}

std::string MediaTypeOf(std::string_view firstBytes, std::string_view fileName) {
  std::string type = MagicAnswer(firstBytes, MAGIC_MIME_TYPE);
  if (!IsMediaType(type)) type.clear();
  if (MagicIsUnsure(type)) {
    const std::string byName = MediaTypeOfName(fileName);
    if (!byName.empty()) return byName;
  }
  if (type.empty() || type == "application/x-empty" || type == "inode/x-empty") return kUnknownType;
  return type;
}

}  // namespace quillet
