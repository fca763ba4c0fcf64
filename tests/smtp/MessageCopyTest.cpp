// The message copy: every line the writer sends reaches it, as the server
// stores it (before a leading dot is doubled), on every road of the writer.

#include <gtest/gtest.h>

#include "platform/SystemLocale.h"
#include "smtp/MessageClient.h"
#include "support/DataPhase.h"
#include "support/MemoryIOHandler.h"

namespace quillet {
namespace {

using testing::CollectedCopy;
using testing::MemoryIOHandler;
using testing::Unstuffed;

// One road through the writer: a name for failure messages, the system locale set while it runs,
// and a transfer encoding, where an empty string keeps the message's own.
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
    // The locale object lives for one pass of the loop, so each road runs under its own locale.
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
    // The lone dot and the leading dot need stuffing, the bare LF splits a line, and the
    // 101-character line ending in = must be wrapped and escaped under quoted-printable.
    message.SetBody({".", ".leading", "From here", "bare\nLF", "", std::string(100, 'x') + "="});
    writer.WriteMessage(message);
    // The copy keeps lines as they were before dots were doubled, so it is matched against the
    // wire text with the stuffing undone.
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
  // No line here starts with a dot, so the raw wire text must already equal the copy.
  EXPECT_EQ(copy.text, transport.Sent());
}

}  // namespace
}  // namespace quillet
