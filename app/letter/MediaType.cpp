#include "app/letter/MediaType.h"

#include <magic.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/TextUtils.h"

namespace quillet {

namespace {

constexpr const char* kUnknownType = "application/octet-stream";

struct MagicCloser {
  void operator()(magic_t cookie) const { magic_close(cookie); }
};
using MagicCookie = std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser>;

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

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

std::string MagicAnswer(std::string_view bytes, int flags) {
  const MagicCookie cookie(magic_open(flags | MAGIC_ERROR));
  if (!cookie || magic_load(cookie.get(), nullptr) != 0) return "";
  const char* type = magic_buffer(cookie.get(), bytes.data(), bytes.size());
  return type == nullptr ? "" : LowerAscii(type);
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

// A line "weight:type:glob[:flags]"; only "*.extension" globs are looked at.
void MatchGlobLine(const std::string& line, std::string_view name, std::string_view lowerName,
                   GlobMatch& best) {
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
  const std::string_view extension = std::string_view(glob).substr(1);
  const std::string_view subject = caseSensitive ? name : lowerName;
  const std::string wanted = caseSensitive ? std::string(extension) : LowerAscii(extension);
  if (subject.size() <= wanted.size() ||
      subject.substr(subject.size() - wanted.size()) != wanted) {
    return;
  }
  if (wanted.size() > best.length || (wanted.size() == best.length && weight > best.weight)) {
    best = {weight, wanted.size(), LowerAscii(type)};
  }
}

}  // namespace

std::string MediaTypeOfName(std::string_view fileName) {
  const std::string lowerName = LowerAscii(fileName);
  for (const std::string& path : GlobFiles()) {
    std::ifstream globs(path);
    if (!globs) continue;
    GlobMatch best;
    for (std::string line; std::getline(globs, line);) {
      MatchGlobLine(line, fileName, lowerName, best);
    }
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
