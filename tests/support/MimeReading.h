#pragma once
// A message as Python's email package (policy.default) reads it: the text
// part, every attached file's name, type and bytes, and the defects it found
// (script read_parts.py beside this file).

#include <string>
#include <vector>

#include "platform/TextUtils.h"

namespace quillet::testing {

struct ReadAttachment {
  std::string contentType;
  std::string charset;   // its charset parameter, "" when none
  std::string fileName;  // "None" when the reader finds none
  std::string bytes;
  std::string text;      // a text file's content decoded by its charset, UTF-8
};

struct ReadMessage {
  std::string type;  // of the whole message
  std::string boundary;
  std::string textType, charset, format, textTransfer;
  std::string text;  // decoded, UTF-8
  std::vector<ReadAttachment> attachments;
  StringList defects;  // "where<TAB>defect"

  // The defects other than those of the RFC 2047 name= fallback of an
  // attachment's Content-Type, which policy.default reports as encoded words
  // inside a quoted string.
  StringList DefectsBeyondNameFallback() const;
};

ReadMessage ReadMessageParts(const std::string& messageBytes);

}  // namespace quillet::testing
