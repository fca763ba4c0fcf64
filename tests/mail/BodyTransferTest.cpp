/*
 * Checks ChooseBodyTransfer, which picks a Content-Transfer-Encoding for a list of body lines
 * given whether the server accepts 8-bit data, and BodyTransferName, which spells each choice as
 * the header writes it. Each TransferRow is one case, and the parameterised suite runs every row
 * under the row's own name. The rows pin the limits: lines of up to 998 bytes stay 7bit and 999
 * need quoted-printable; bytes above 0x7F give 8bit only when the server takes them; a NUL byte,
 * or "From " at the start of a list entry or after CR, LF or CRLF, forces quoted-printable.
 */
#include "mail/BodyTransfer.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// One case: name is the suffix gtest gives the instance, so it must hold only letters, digits and
// underscores.
struct TransferRow {
  const char* name;
  StringList body;
  bool serverTakes8Bit;
  // The encoding ChooseBodyTransfer must return for body and serverTakes8Bit.
  TBodyTransfer expected;
};

class BodyTransfer : public ::testing::TestWithParam<TransferRow> {};

TEST_P(BodyTransfer, FollowsTheBodyAndTheServer) {
  // Every GetParam() call within one test returns the same row.
  EXPECT_EQ(ChooseBodyTransfer(GetParam().body, GetParam().serverTakes8Bit), GetParam().expected);
}

// Six bytes, all above 0x7F and none ASCII, so the choice depends on the server flag alone: bit8
// when it takes 8-bit, quoted-printable otherwise.
const std::string kCyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";

// The lambda names each instance after TransferRow::name, so a failure reports, for example,
// "Bodies/BodyTransfer.Nul".
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTransfer,
    ::testing::Values(
        TransferRow{"EmptyBody", {}, false, TBodyTransfer::bit7},
        TransferRow{"AsciiIs7bit", {"Hello", ""}, true, TBodyTransfer::bit7},
        TransferRow{"AsciiLineOf998Is7bit", {std::string(998, 'a')}, false, TBodyTransfer::bit7},
        TransferRow{"AsciiLineOf999NeedsQuotedPrintable", {std::string(999, 'a')}, true,
                    TBodyTransfer::quotedPrintable},
        TransferRow{"LineBreakInsideALineEndsIt", {std::string(600, 'a') + "\r\n" + std::string(600, 'a')},
                    false, TBodyTransfer::bit7},
        TransferRow{"LineOf999AfterALineBreak", {"a\n" + std::string(999, 'a')}, true,
                    TBodyTransfer::quotedPrintable},
        TransferRow{"EightBitAfterEightAsciiBytes", {"", std::string(8, 'a') + "\xE0"}, true,
                    TBodyTransfer::bit8},
        TransferRow{"EightBitTo8BitMimeServer", {kCyrillic}, true, TBodyTransfer::bit8},
        TransferRow{"EightBitToA7BitServer", {kCyrillic}, false, TBodyTransfer::quotedPrintable},
        TransferRow{"LongEightBitLine", {std::string(999, '\xE0')}, true,
                    TBodyTransfer::quotedPrintable},
        TransferRow{"Nul", {std::string("a\0b", 3)}, true, TBodyTransfer::quotedPrintable},
        // Postfix's mbox delivery would store the line as ">From ".
        TransferRow{"LineBeginningWithFrom", {"Hi", "From Moscow with love"}, true,
                    TBodyTransfer::quotedPrintable},
        TransferRow{"FromAfterALineBreak", {"Hi\r\nFrom Moscow"}, true,
                    TBodyTransfer::quotedPrintable},
        TransferRow{"FromAfterALoneCr", {"Hi\rFrom Moscow"}, true, TBodyTransfer::quotedPrintable},
        TransferRow{"FromInsideALine", {"Mail From Moscow"}, false, TBodyTransfer::bit7},
        TransferRow{"FromWithoutBlank", {"From:", "Fromage"}, false, TBodyTransfer::bit7},
        // format=flowed has stuffed the line already (RFC 3676 section 4.4).
        TransferRow{"SpaceStuffedFrom", {" From Moscow"}, false, TBodyTransfer::bit7}),
    [](const auto& info) { return std::string(info.param.name); });

// These strings are the exact header values, so they are compared with their case and hyphen.
TEST(BodyTransferName, IsTheHeaderValue) {
  EXPECT_EQ(BodyTransferName(TBodyTransfer::bit7), "7bit");
  EXPECT_EQ(BodyTransferName(TBodyTransfer::bit8), "8bit");
  EXPECT_EQ(BodyTransferName(TBodyTransfer::quotedPrintable), "quoted-printable");
}

}  // namespace
}  // namespace quillet
