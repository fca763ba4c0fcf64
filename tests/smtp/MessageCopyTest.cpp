// The message copy: every line the writer sends reaches it, as the server
// stores it (before a leading dot is doubled), on every road of the writer.

#include <gtest/gtest.h>

#include "platform/SystemLocale.h"
#include "smtp/MessageClient.h"
#include "support/MemoryIOHandler.h"

namespace quillet {
namespace {

using testing::MemoryIOHandler;

class CollectedCopy : public TQlMessageSink {
 public:
  void MessageLine(const std::string& line) noexcept override { text += line + "\r\n"; }
  std::string text;
};

// What a server keeps of the data phase (RFC 5321 section 4.5.2).
std::string Unstuffed(const std::string& wire) {
  std::string kept;
  for (size_t start = 0, end; (end = wire.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = wire.substr(start, end - start);
    kept += (!line.empty() && line[0] == '.' ? line.substr(1) : line) + "\r\n";
  }
  return kept;
}

struct Road {
  const char* name;
  const char* locale;
  const char* transferEncoding;
};

TEST(MessageCopy, EveryRoadOfTheWriterIsCopiedAsTheServerKeepsIt) {
  const Road roads[] = {
      {"plain", "C", ""},
      {"quoted-printable", "C", "quoted-printable"},
      {"ISO-2022-JP", "ja_JP", ""},
  };
  for (const auto& road : roads) {
    ScopedSystemLocale locale(road.locale);
    MemoryIOHandler transport;
    TQlMessageClient writer;
    writer.SetIOHandler(&transport);
    CollectedCopy copy;
    writer.SetMessageCopy(&copy);
    TQlMessage message;
    message.From().SetText("a@example.com");
    message.Recipients().SetAddressListText("b@example.com");
    message.SetSubject("Subject");
    if (*road.transferEncoding != '\0') message.SetContentTransferEncoding(road.transferEncoding);
    message.SetBody({".", ".leading", "From here", "bare\nLF", "", std::string(100, 'x') + "="});
    writer.WriteMessage(message);
    EXPECT_EQ(copy.text, Unstuffed(transport.Sent())) << road.name;
    EXPECT_NE(copy.text.find("\r\n\r\n"), std::string::npos) << road.name;
  }
}

TEST(MessageCopy, UnencodedMessageIsCopiedAsWritten) {
  MemoryIOHandler transport;
  TQlMessageClient writer;
  writer.SetIOHandler(&transport);
  CollectedCopy copy;
  writer.SetMessageCopy(&copy);
  TQlMessage message;
  message.SetNoEncode(true);
  message.RawHeaders().Add("Subject: as is");
  message.SetBody({"line", "end"});
  writer.WriteMessage(message);
  EXPECT_EQ(copy.text, transport.Sent());
}

}  // namespace
}  // namespace quillet
