/*
 * Hands a message to read_parts.py in a temporary folder and rebuilds a ReadMessage from the files
 * the script leaves there: the decoded text, a tab-separated summary and one file per attachment.
 * DefectsBeyondNameFallback filters the defect list afterwards.
 */
#include "support/MimeReading.h"

#include <stdexcept>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace quillet::testing {

StringList ReadMessage::DefectsBeyondNameFallback() const {
  StringList others;
  for (const std::string& defect : defects) {
    // A defect is skipped only when its location starts with "part", names Content-Type just
    // before the tab, and reports one of the two encoded-word complaints.
    const bool nameFallback = defect.find(" Content-Type\t") != std::string::npos &&
                              defect.rfind("part", 0) == 0 &&
                              (defect.find("encoded word inside quoted string") != std::string::npos ||
                               defect.find("missing trailing whitespace after encoded-word") !=
                                   std::string::npos);
    if (!nameFallback) others.push_back(defect);
  }
  return others;
}

ReadMessage ReadMessageParts(const std::string& messageBytes) {
  TempFolder folder;
  folder.Write("message.eml", messageBytes);
  const ChildResult result =
      RunChild("/usr/bin/python3",
               {std::string(QUILLET_SOURCE_DIR) + "/tests/support/read_parts.py",
                folder.File("message.eml"), folder.Path()});
  if (result.exitCode != 0) throw std::runtime_error("read_parts.py failed: " + result.err);
  ReadMessage message;
  message.text = folder.Read("text");
  // Each summary line is a name, a tab and a value; unknown names are ignored. The Nth part line
  // reads file partN, plus partN.text for text/ types, so the order of part lines fixes the
  // numbering.
  for (const std::string& line : SplitLines(folder.Read("summary"))) {
    std::string rest = line;
    const std::string name = CutToken(rest, "\t");
    if (name == "type") message.type = rest;
    if (name == "boundary") message.boundary = rest;
    if (name == "text-type") message.textType = rest;
    if (name == "charset") message.charset = rest;
    if (name == "format") message.format = rest;
    if (name == "text-cte") message.textTransfer = rest;
    if (name == "defect") message.defects.push_back(rest);
    if (name == "part") {
      ReadAttachment part;
      const std::string file = "part" + std::to_string(message.attachments.size() + 1);
      part.contentType = CutToken(rest, "\t");
      part.charset = CutToken(rest, "\t");
      part.fileName = rest;
      part.bytes = folder.Read(file);
      if (part.contentType.rfind("text/", 0) == 0) part.text = folder.Read(file + ".text");
      message.attachments.push_back(std::move(part));
    }
  }
  return message;
}

}  // namespace quillet::testing
