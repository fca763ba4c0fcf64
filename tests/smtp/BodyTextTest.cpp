// A body held as one text (quillet-send's body file) goes out exactly as the
// same lines held in a list: on the wire, in the copy, in its counted size,
// in the transfer form chosen and in the multipart boundary it rules out.

#include <gtest/gtest.h>

#include "mail/BodyTransfer.h"
#include "platform/SystemLocale.h"
#include "smtp/MessageClient.h"
#include "smtp/MessageSize.h"
#include "support/DataPhase.h"
#include "support/MemoryIOHandler.h"

namespace quillet {
namespace {

using testing::CollectedCopy;
using testing::MemoryIOHandler;

// One way of writing the letter: the locale it runs under, a transfer encoding ("" leaves it
// unset), and whether the message is sent unencoded.
struct Road {
  const char* name;
  const char* locale;
  const char* transferEncoding;
  bool noEncode;
};

struct Written {
  std::string wire;
  std::string copy;
  uint64_t size = 0;
};

// The fixed date keeps the Date header identical in both messages. An unencoded message gets only
// a raw Subject header, with no From or recipients.
void Address(TQlMessage& message, const Road& road) {
  message.SetDate(EncodeDateTime(2024, 1, 2, 3, 4, 5));
  message.SetNoEncode(road.noEncode);
  if (road.noEncode) {
    message.RawHeaders().Add("Subject: as is");
    return;
  }
  message.From().SetText("a@example.com");
  message.Recipients().SetAddressListText("b@example.com");
  message.SetSubject("Subject");
  message.SetContentType("text/plain");
  if (*road.transferEncoding != '\0') message.SetContentTransferEncoding(road.transferEncoding);
}

// The size is counted before writing. MemoryIOHandler keeps the wire bytes, and CollectedCopy
// keeps the copy.
Written Write(TQlMessage& message) {
  MemoryIOHandler transport;
  TQlMessageClient writer;
  writer.SetIOHandler(&transport);
  CollectedCopy copy;
  writer.SetMessageCopy(&copy);
  Written written;
  written.size = MessageSize(message);
  writer.WriteMessage(message);
  written.wire = transport.Sent();
  written.copy = copy.text;
  return written;
}

LineText AsText(const StringList& lines) {
  LineText text;
  for (const std::string& line : lines) text.Append(line);
  return text;
}

TEST(BodyText, GoesOutAsTheSameLinesInAList) {
  // Bodies cover dot stuffing, a line starting with "From ", lines of 998 and 999 bytes, an
  // embedded NUL, UTF-8 after a dot, a single empty line, and no lines at all.
  const StringList bodies[] = {
      {".", ".leading", "", "..two", "plain", std::string(100, 'x') + "="},
      {"From here", "ok"},
      {"short", std::string(999, 'y')},
      {std::string(998, 'z')},
      {std::string("a\0b", 3)},
      {"\xD0\xAF \xD1\x8F", ".\xD0\xAF"},
      {""},
      {},
  };
  const Road roads[] = {
      {"plain", "C", "", false},
      {"quoted-printable", "C", "quoted-printable", false},
      {"ISO-2022-JP", "ja_JP", "", false},
      {"unencoded", "C", "", true},
  };
  for (const Road& road : roads) {
    // The locale is scoped to one road and restored before the next.
    ScopedSystemLocale locale(road.locale);
    for (const StringList& body : bodies) {
      const std::string name = std::string(road.name) + " " + ::testing::PrintToString(body);
      TQlMessage list;
      Address(list, road);
      list.SetBody(body);
      TQlMessage text;
      Address(text, road);
      text.SetBodyText(AsText(body));
      // The transfer form must agree whether or not eight-bit transport is allowed.
      for (const bool eightBit : {false, true}) {
        EXPECT_EQ(ChooseBodyTransfer(text, eightBit), ChooseBodyTransfer(body, eightBit)) << name;
      }
      const Written fromList = Write(list);
      const Written fromText = Write(text);
      EXPECT_EQ(fromText.wire, fromList.wire) << name;
      EXPECT_EQ(fromText.copy, fromList.copy) << name;
      EXPECT_EQ(fromText.size, fromList.size) << name;
    }
  }
}

// When the body holds a line of "--" plus the preset boundary, BuildHeaders must drop that
// boundary. Otherwise it keeps the preset one.
TEST(BodyText, ABoundaryItHoldsIsNotUsed) {
  const std::string boundary = "=_chosen_before";
  for (const bool held : {false, true}) {
    TQlMessage message;
    message.From().SetText("a@example.com");
    message.Recipients().SetAddressListText("b@example.com");
    message.Attachments().push_back({"a.txt", "text/plain", nullptr});
    message.SetBodyText(AsText({"first", held ? "--" + boundary : "other", "last"}));
    message.SetBoundary(boundary);
    message.BuildHeaders();
    EXPECT_EQ(message.Boundary() == boundary, !held);
  }
}

// Each form of body clears the other: SetBodyText empties the list, and SetBody empties the text.
// ForEachBodyLine then yields only the list.
TEST(BodyText, ReplacesAListAndIsReplacedByOne) {
  TQlMessage message;
  message.SetBody({"list"});
  message.SetBodyText(AsText({"text"}));
  EXPECT_TRUE(message.Body().empty());
  message.SetBody({"list again"});
  StringList seen;
  message.ForEachBodyLine([&seen](std::string_view line) { seen.emplace_back(line); });
  EXPECT_EQ(seen, StringList{"list again"});
  EXPECT_TRUE(message.BodyText().Empty());
}

}  // namespace
}  // namespace quillet
