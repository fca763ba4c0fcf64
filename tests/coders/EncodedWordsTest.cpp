/*
 * Checks the RFC 2047 encoded-word writer: the charset label, encoding letter and transfer that
 * ChooseHeaderCharset picks under each system locale, the exact header text EncodeWords writes,
 * how long runs are split, and ConvertToIso2022Jp's Shift_JIS conversion. A small local reader,
 * DecodeHeader with DecodeQ and DecodeB, parses the encoder's output back into bytes. The split
 * and random tests use it to check that each word has at most 75 characters and holds whole
 * characters of the code page, or stands alone in ISO-2022-JP, and that the decoded bytes give
 * back the input. Each locale-dependent test sets the locale with ScopedSystemLocale before it
 * calls ChooseHeaderCharset or EncodeWords.
 */
#include "coders/EncodedWords.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/SystemLocale.h"

namespace quillet {
namespace {

// ---- A small RFC 2047 reader, to check what the encoder writes ----

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  // Lower-case digits are refused, so the test fails if the encoder writes them; returning 0 lets
  // decoding go on and report the rest.
  ADD_FAILURE() << "not an upper-case hexadecimal digit: " << digit;
  return 0;
}

// Reverses Q encoding: '_' becomes a space, '=' with two hex digits becomes one byte, and any
// other character must be printable ASCII other than '=' and '?'.
std::string DecodeQ(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      bytes += ' ';
    } else if (text[i] == '=' && i + 2 < text.size()) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits just read; the loop's increment then steps past the escape.
      i += 2;
    } else {
      // Space (32) is refused because a Q word writes it as '_'; bytes from 127 up fail the range
      // check whether char is signed or not.
      EXPECT_TRUE(text[i] > 32 && text[i] < 127 && text[i] != '=' && text[i] != '?')
          << "bare byte " << int(text[i]) << " in " << text;
      bytes += text[i];
    }
  }
  return bytes;
}

// Shifts 6 bits per base64 character into an accumulator and takes a byte whenever 8 or more are
// pending, stopping at the first '='; for "QQ==" the two letters give 12 bits, one byte 0x41 is
// taken, and 4 leftover bits are dropped.
std::string DecodeB(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Encoder output must be padded to whole groups of four characters.
  EXPECT_EQ(text.size() % 4, 0u) << text;
  std::string bytes;
  unsigned bits = 0;
  int bitCount = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t value = alphabet.find(c);
    EXPECT_NE(value, std::string::npos) << text;
    // Older bits shift out of the unsigned accumulator; only the newest bitCount bits are read,
    // and the mask keeps one byte.
    bits = (bits << 6) | static_cast<unsigned>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return bytes;
}

// words and wordBytes run in step: wordBytes[k] is what words[k] decodes to.
struct DecodedHeader {
  std::string bytes;                   // the header text with its encoded words decoded
  std::vector<std::string> words;      // every encoded word as written
  std::vector<std::string> wordBytes;  // the bytes each of them carries
};

// "=?charset?E?text?=": the token, the charset, the encoding and the text;
// nothing when the token is no encoded word.
std::vector<std::string> EncodedWordParts(const std::string& token) {
  if (token.size() < 8 || !token.starts_with("=?") || !token.ends_with("?=")) return {};
  const std::string inner = token.substr(2, token.size() - 4);
  const size_t mark = inner.find('?');
  // The charset must be non-empty, the encoding one letter, and a '?' must follow it; for inner
  // "GB2312?B?1tDOxA==" mark is 6, inner[7] is 'B' and inner[8] is '?'.
  if (mark == std::string::npos || mark == 0 || mark + 2 >= inner.size() || inner[mark + 2] != '?' ||
      !std::isalpha(static_cast<unsigned char>(inner[mark + 1]))) {
    return {};
  }
  const std::string text = inner.substr(mark + 3);
  // A further '?' inside the text makes the token count as plain text.
  if (text.find('?') != std::string::npos) return {};
  return {token, inner.substr(0, mark), inner.substr(mark + 1, 1), text};
}

// Encoded words of the expected charset are decoded; the white space between
// two adjacent encoded words is dropped (RFC 2047 section 6.2).
DecodedHeader DecodeHeader(const std::string& header, const std::string& charset) {
  DecodedHeader decoded;
  std::string pendingSpace;
  bool lastWasEncoded = false;
  size_t i = 0;
  while (i < header.size()) {
    // Tokens are split on space, tab, CR and LF.
    size_t tokenEnd = header.find_first_of(" \t\r\n", i);
    // Blanks are gathered one character at a time, so a whole "\r\n\t" fold ends up in
    // pendingSpace.
    if (tokenEnd == i) {
      pendingSpace += header[i++];
      continue;
    }
    if (tokenEnd == std::string::npos) tokenEnd = header.size();
    std::string token = header.substr(i, tokenEnd - i);
    i = tokenEnd;
    const std::vector<std::string> match = EncodedWordParts(token);
    // An encoded word with any other charset label is kept as plain text.
    if (!match.empty() && match[1] == charset) {
      // Blanks between two encoded words are dropped; this also removes the fold the encoder puts
      // between the pieces of a split run.
      if (!lastWasEncoded) decoded.bytes += pendingSpace;
      // Any letter other than Q or q is decoded as base64.
      bool q = match[2] == "Q" || match[2] == "q";
      std::string bytes = q ? DecodeQ(match[3]) : DecodeB(match[3]);
      decoded.bytes += bytes;
      decoded.words.push_back(token);
      decoded.wordBytes.push_back(bytes);
      lastWasEncoded = true;
    } else {
      decoded.bytes += pendingSpace + token;
      lastWasEncoded = false;
    }
    pendingSpace.clear();
  }
  // Blanks at the end of the header are kept.
  decoded.bytes += pendingSpace;
  return decoded;
}

// True when the bytes end on a character boundary of the double-byte code page.
bool HoldsWholeCharacters(const std::string& bytes, int codePage) {
  // Steps two bytes at each lead byte; if the last lead byte has no trail, i overshoots the size:
  // for 'a' then a lone lead byte, i goes 0, 1, 3, and 3 is not 2.
  size_t i = 0;
  while (i < bytes.size()) i += IsLeadByte(codePage, bytes[i]) ? 2 : 1;
  return i == bytes.size();
}

// True when ISO-2022-JP bytes start and end in ASCII mode and hold whole pairs.
bool StandsAloneInIso2022Jp(const std::string& bytes) {
  // Mode follows the two escapes: ESC $ B enters double-byte mode and ESC ( B returns to ASCII; in
  // double-byte mode bytes are stepped in pairs.
  bool doubleByte = false;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.compare(i, 3, "\x1B$B") == 0 || bytes.compare(i, 3, "\x1B(B") == 0) {
      doubleByte = bytes[i + 1] == '$';
      i += 3;
    } else {
      i += doubleByte ? 2 : 1;
    }
  }
  // Fails when a pair is cut, so i overshoots, or when the bytes end still in double-byte mode.
  return i == bytes.size() && !doubleByte;
}

// Converts with iconv so two ISO-2022-JP strings can be compared by the characters they carry,
// whatever their escapes.
std::string Iso2022JpToUtf8(const std::string& bytes) {
  iconv_t handle = iconv_open("UTF-8", "ISO-2022-JP");
  std::string in = bytes;
  // iconv lowers outLeft by what it writes, so the resize below keeps only the written part.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  size_t result = iconv(handle, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(handle);
  // iconv returns (size_t)-1 when it stops on bad input; what was converted up to that point is
  // still returned.
  EXPECT_NE(result, static_cast<size_t>(-1)) << "not valid ISO-2022-JP";
  out.resize(out.size() - outLeft);
  return out;
}

void ExpectEveryWordAtMost75Characters(const DecodedHeader& decoded) {
  // 75 is RFC 2047's limit for one encoded word, delimiters and label included.
  for (const std::string& word : decoded.words) EXPECT_LE(word.size(), 75u) << word;
}

// Table rows print as their names.
template <class Row>
  requires requires(const Row& row) { row.rowName; }
// gtest picks this PrintTo for any row with a rowName member, so failure messages name the row.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.rowName;
}

// ---- The charset label of the locale in force ----

struct CharsetRow {
  // One locale with the transfer, encoding letter and charset label ChooseHeaderCharset should
  // give under it; rowName also names the test instance.
  std::string rowName;
  std::string locale;
  TTransfer transfer;
  char letter;
  std::string charset;
};

class ChooseHeaderCharsetTest : public testing::TestWithParam<CharsetRow> {};

TEST_P(ChooseHeaderCharsetTest, FollowsTheLocale) {
  // The locale is set first, because the settings follow the locale in force.
  ScopedSystemLocale locale(GetParam().locale);
  HeaderEncodingSettings settings = ChooseHeaderCharset();
  EXPECT_EQ(settings.VTransferHeader, GetParam().transfer);
  EXPECT_EQ(settings.VHeaderEncoding, GetParam().letter);
  EXPECT_EQ(settings.VCharSet, GetParam().charset);
}

// Only Japanese gets the iso2022jp transfer; the single-byte code pages get Q and the East Asian
// ones get B.
INSTANTIATE_TEST_SUITE_P(
    Locales, ChooseHeaderCharsetTest,
    testing::Values(
        CharsetRow{"Russian", "ru_RU.UTF-8", TTransfer::bit8, 'Q', "windows-1251"},
        CharsetRow{"Ukrainian", "uk_UA.UTF-8", TTransfer::bit8, 'Q', "windows-1251"},
        CharsetRow{"Polish", "pl_PL.UTF-8", TTransfer::bit8, 'Q', "windows-1250"},
        CharsetRow{"English", "en_US.UTF-8", TTransfer::bit8, 'Q', "windows-1252"},
        CharsetRow{"Posix", "C", TTransfer::bit8, 'Q', "windows-1252"},
        CharsetRow{"Greek", "el_GR.UTF-8", TTransfer::bit8, 'Q', "windows-1253"},
        CharsetRow{"Thai", "th_TH.UTF-8", TTransfer::bit8, 'Q', "windows-874"},
        CharsetRow{"ChineseMainland", "zh_CN.UTF-8", TTransfer::bit8, 'B', "GB2312"},
        // Singapore's ANSI code page is the mainland's 936, so its words are GB2312 too.
        CharsetRow{"ChineseSingapore", "zh_SG.UTF-8", TTransfer::bit8, 'B', "GB2312"},
        CharsetRow{"ChineseTaiwan", "zh_TW.UTF-8", TTransfer::bit8, 'B', "Big5"},
        CharsetRow{"ChineseHongKong", "zh_HK.UTF-8", TTransfer::bit8, 'B', "Big5"},
        CharsetRow{"Japanese", "ja_JP.UTF-8", TTransfer::iso2022jp, 'B', "ISO-2022-JP"},
        CharsetRow{"Korean", "ko_KR.UTF-8", TTransfer::bit8, 'B', "EUC-KR"}),
    [](const testing::TestParamInfo<CharsetRow>& info) { return info.param.rowName; });

// ---- EncodeWords with the settings of the locale in force ----

struct EncodeRow {
  std::string rowName;
  std::string locale;
  std::string text;
  std::string expected;
  // Characters that also join an encoded run; the DisplayName row passes kRfc822Specials, so
  // "Smith," is pulled into the word.
  std::string_view extraChars = {};
};

class EncodeWordsTest : public testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeWordsTest, GivesTheHeaderText) {
  const EncodeRow& row = GetParam();
  ScopedSystemLocale locale(row.locale);
  // The locale's own settings are used, so each expected text carries that locale's label.
  HeaderEncodingSettings settings = ChooseHeaderCharset();
  std::string encoded = EncodeWords(row.text, row.extraChars, settings.VHeaderEncoding,
                                    settings.VTransferHeader, settings.VCharSet);
  EXPECT_EQ(encoded, row.expected);
}

const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет in code page 1251
const std::string kMir = "\xEC\xE8\xF0";                  // мир
const std::string kPrivetQ = "=CF=F0=E8=E2=E5=F2";
const std::string kShiftJisNihongo = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語

// ASCII-only text passes through, '=', '?' and '_' included; a run of non-ASCII words with the
// blanks between them becomes one Q word, with each space written as '_' and '=', '?', '_', tab
// and control bytes escaped. Blanks at the run's edges and ASCII words outside it stay plain.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, EncodeWordsTest,
    testing::Values(
        EncodeRow{"EmptyText", "ru_RU.UTF-8", "", ""},
        EncodeRow{"AsciiUnchangedSpacesIncluded", "ru_RU.UTF-8", "  Hello,  world = ?_ ",
                  "  Hello,  world = ?_ "},
        EncodeRow{"CyrillicWord", "ru_RU.UTF-8", kPrivet, "=?windows-1251?Q?" + kPrivetQ + "?="},
        EncodeRow{"ReAndSpaceStayPlain", "ru_RU.UTF-8", "Re: " + kPrivet,
                  "Re: =?windows-1251?Q?" + kPrivetQ + "?="},
        EncodeRow{"TwoWordsOneRunSpaceAsUnderscore", "ru_RU.UTF-8", kPrivet + " " + kMir,
                  "=?windows-1251?Q?" + kPrivetQ + "_=EC=E8=F0?="},
        EncodeRow{"AsciiWordAfterRunStaysPlain", "ru_RU.UTF-8", kPrivet + " John",
                  "=?windows-1251?Q?" + kPrivetQ + "?= John"},
        EncodeRow{"GapsAroundRunStayPlain", "ru_RU.UTF-8", " \t" + kPrivet + "  ",
                  " \t=?windows-1251?Q?" + kPrivetQ + "?=  "},
        EncodeRow{"SpecialsEscapedOnlyInsideRun", "ru_RU.UTF-8", "a=b?_ " + kPrivet + "_=? c=d",
                  "a=b?_ =?windows-1251?Q?" + kPrivetQ + "=5F=3D=3F?= c=d"},
        EncodeRow{"TabInsideRun", "ru_RU.UTF-8", kPrivet + "\t" + kMir,
                  "=?windows-1251?Q?" + kPrivetQ + "=09=EC=E8=F0?="},
        EncodeRow{"ControlAndDeleteBytes", "ru_RU.UTF-8", "a\x01" "b c\x7F",
                  "=?windows-1251?Q?a=01b_c=7F?="},
        // 18 letters fill a word of 73 characters under this label; a 19th would make 76.
        EncodeRow{"TwentyLetterWordSplitsAfterEighteen", "ru_RU.UTF-8", std::string(20, '\xE0'),
                  "=?windows-1251?Q?" + [] {
                    // "=?windows-1251?Q?" is 17 characters, 18 escapes are 54 and "?=" is 2,
                    // making 73; the last two letters go to a second word after a "\r\n\t" fold.
                    std::string q;
                    for (int i = 0; i < 18; ++i) q += "=E0";
                    return q;
                  }() + "?=\r\n\t=?windows-1251?Q?=E0=E0?="},
        EncodeRow{"DisplayNameSpecialsJoinTheRun", "ru_RU.UTF-8", "Smith, " + kPrivet + " Jr",
                  "=?windows-1251?Q?Smith=2C_" + kPrivetQ + "?= Jr", kRfc822Specials},
        EncodeRow{"PolishLabel", "pl_PL.UTF-8", "Za\xBF\xF3\xB3\xE6", "=?windows-1250?Q?Za=BF=F3=B3=E6?="},
        EncodeRow{"EnglishLabel", "en_US.UTF-8", "Caf\xE9 au lait",
                  "=?windows-1252?Q?Caf=E9?= au lait"}),
    [](const testing::TestParamInfo<EncodeRow>& info) { return info.param.rowName; });

// Double-byte locales give B words; under ja_JP the Shift_JIS input is converted to ISO-2022-JP
// before it is base64-encoded.
INSTANTIATE_TEST_SUITE_P(
    EastAsian, EncodeWordsTest,
    testing::Values(
        EncodeRow{"ChineseMainland", "zh_CN.UTF-8", "Re: \xD6\xD0\xCE\xC4", "Re: =?GB2312?B?1tDOxA==?="},
        EncodeRow{"ChineseTaiwan", "zh_TW.UTF-8", "\xA4\xA4\xA4\xE5", "=?Big5?B?pKSk5Q==?="},
        EncodeRow{"Korean", "ko_KR.UTF-8", "\xC7\xD1\xB1\xB9 ok", "=?EUC-KR?B?x9GxuQ==?= ok"},
        EncodeRow{"Japanese", "ja_JP.UTF-8", "Re: " + kShiftJisNihongo + " test",
                  "Re: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= test"},
        EncodeRow{"JapaneseAsciiOnly", "ja_JP.UTF-8", "plain text", "plain text"}),
    [](const testing::TestParamInfo<EncodeRow>& info) { return info.param.rowName; });

TEST(EncodeWordsLetterTest, EightPassesTextThroughAndLowerCaseQIsQ) {
  // The letter '8' writes no encoded word at all.
  EXPECT_EQ(EncodeWords(kPrivet + " x", "", '8', TTransfer::bit8, "windows-1251"), kPrivet + " x");
  // With ISO-2022-JP the text is still converted before it passes.
  EXPECT_EQ(EncodeWords("\x8A\xBF", "", '8', TTransfer::iso2022jp, "ISO-2022-JP"),
            "\x1B$B4A\x1B(B");
  // The letter is written in the case it was given.
  EXPECT_EQ(EncodeWords(kPrivet, "", 'q', TTransfer::bit8, "windows-1251"),
            "=?windows-1251?q?" + kPrivetQ + "?=");
  // The label passed in is written as given, whatever locale is in force.
  EXPECT_EQ(EncodeWords(kPrivet, "", 'B', TTransfer::bit7, "KOI8-R"), "=?KOI8-R?B?z/Do4uXy?=");
}

TEST(EncodeWordsLetterTest, AnOverlongLabelStillPutsAtLeastOneCharacterInEachWord) {
  std::string label(80, 'x');
  // "=?" plus 80 label characters plus "?Q?" and "?=" is already 87 characters, yet each letter
  // still gets a word of its own.
  std::string encoded = EncodeWords("\xE0\xE1", "", 'Q', TTransfer::bit8, label);
  EXPECT_EQ(encoded, "=?" + label + "?Q?=E0?=\r\n\t=?" + label + "?Q?=E1?=");
}

// ---- Long runs: each encoded word at most 75 characters and whole characters ----

TEST(EncodeWordsSplitTest, GbWordsCutBetweenCharacters) {
  ScopedSystemLocale chinese("zh_CN.UTF-8");
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\xD6\xD0";
  std::string encoded = EncodeWords(text, "", 'B', TTransfer::bit8, "GB2312");
  DecodedHeader decoded = DecodeHeader(encoded, "GB2312");
  EXPECT_EQ(decoded.bytes, text);
  ExpectEveryWordAtMost75Characters(decoded);
  // 45 bytes would fit the first word, but the 23rd character would be cut.
  ASSERT_EQ(decoded.wordBytes.size(), 2u);
  // "=?GB2312?B?" and "?=" take 13 of 75 characters, leaving 62, which holds 15 base64 groups or
  // 45 bytes; 44 is the most that holds whole pairs, and 60 − 44 = 16 bytes remain.
  EXPECT_EQ(decoded.wordBytes[0].size(), 44u);
  EXPECT_EQ(decoded.wordBytes[1].size(), 16u);
}

TEST(EncodeWordsSplitTest, Big5CharacterAfterAnAsciiLetterStaysWhole) {
  ScopedSystemLocale taiwan("zh_TW.UTF-8");
  std::string text = "a";
  for (int i = 0; i < 30; ++i) text += "\xA4\x40";  // 一, its trail byte "@"
  std::string encoded = EncodeWords(text, "", 'B', TTransfer::bit8, "Big5");
  DecodedHeader decoded = DecodeHeader(encoded, "Big5");
  EXPECT_EQ(decoded.bytes, text);
  ExpectEveryWordAtMost75Characters(decoded);
  ASSERT_EQ(decoded.wordBytes.size(), 2u);
  // "=?Big5?B?" and "?=" leave 64 characters, 16 groups or 48 bytes; 48 would end on a lead byte,
  // so the cut is at 47, 'a' and 23 whole pairs.
  EXPECT_EQ(decoded.wordBytes[0], text.substr(0, 47));
}

TEST(EncodeWordsSplitTest, Iso2022JpWordsEndInAsciiModeAndReenterDoubleByteMode) {
  ScopedSystemLocale japan("ja_JP.UTF-8");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\x8A\xBF";  // 漢
  std::string encoded = EncodeWords(text, "", 'B', TTransfer::iso2022jp, "ISO-2022-JP");
  DecodedHeader decoded = DecodeHeader(encoded, "ISO-2022-JP");
  ExpectEveryWordAtMost75Characters(decoded);
  ASSERT_EQ(decoded.wordBytes.size(), 3u);
  std::string eighteen;
  for (int i = 0; i < 18; ++i) eighteen += "4A";
  // "=?ISO-2022-JP?B?" and "?=" leave 57 characters, 14 groups or 42 bytes: 3 for each escape and
  // 36 for 18 pairs, so 40 characters split 18, 18 and 4, and each word opens and closes its own
  // mode.
  EXPECT_EQ(decoded.wordBytes[0], "\x1B$B" + eighteen + "\x1B(B");
  EXPECT_EQ(decoded.wordBytes[1], "\x1B$B" + eighteen + "\x1B(B");
  EXPECT_EQ(decoded.wordBytes[2], "\x1B$B4A4A4A4A\x1B(B");
}

// ---- Any text reads back as it went in ----

struct RoundTripRow {
  std::string rowName;
  std::string locale;
  char letter;
  std::vector<std::string> pieces;  // the text is made of these, at random
};

class EncodeWordsRoundTripTest : public testing::TestWithParam<RoundTripRow> {};

TEST_P(EncodeWordsRoundTripTest, DecodedWordsGiveBackTheText) {
  const RoundTripRow& row = GetParam();
  ScopedSystemLocale locale(row.locale);
  HeaderEncodingSettings settings = ChooseHeaderCharset();
  // Used below to check that each word ends on a character boundary of the locale's code page.
  const int codePage = AnsiCodePage();
  // A fixed seed makes the 300 samples the same on every run.
  std::mt19937 random(20240607);
  for (int sample = 0; sample < 300; ++sample) {
    std::string text;
    // Zero pieces is possible, so empty text is among the samples.
    int pieceCount = std::uniform_int_distribution<int>(0, 70)(random);
    for (int i = 0; i < pieceCount; ++i) {
      text += row.pieces[std::uniform_int_distribution<size_t>(0, row.pieces.size() - 1)(random)];
    }
    // Odd samples also pass the RFC 822 specials as extra characters.
    std::string_view extras = sample % 2 == 0 ? std::string_view() : kRfc822Specials;
    std::string encoded =
        EncodeWords(text, extras, row.letter, settings.VTransferHeader, settings.VCharSet);
    DecodedHeader decoded = DecodeHeader(encoded, settings.VCharSet);
    ExpectEveryWordAtMost75Characters(decoded);
    for (const std::string& bytes : decoded.wordBytes) {
      if (settings.VTransferHeader == TTransfer::iso2022jp) {
        EXPECT_TRUE(StandsAloneInIso2022Jp(bytes)) << testing::PrintToString(bytes);
      } else {
        EXPECT_TRUE(HoldsWholeCharacters(bytes, codePage)) << testing::PrintToString(bytes);
      }
    }
    // ISO-2022-JP words are compared as UTF-8, because splitting adds escapes, so the bytes differ
    // from ConvertToIso2022Jp(text) while the characters agree.
    if (settings.VTransferHeader == TTransfer::iso2022jp) {
      ASSERT_EQ(Iso2022JpToUtf8(decoded.bytes), Iso2022JpToUtf8(ConvertToIso2022Jp(text)))
          << testing::PrintToString(text);
    } else {
      ASSERT_EQ(decoded.bytes, text) << testing::PrintToString(encoded);
    }
  }
}

// Characters the Q encoder must escape, blanks and a control byte; " " is listed twice so blanks
// come up more often.
const std::vector<std::string> kAsciiPieces = {"a", "Z", "=", "?", "_", ".", ",", " ", " ", "\t", "\x01"};

// Appends the shared ASCII pieces to a row's own non-ASCII pieces.
std::vector<std::string> With(std::vector<std::string> pieces) {
  pieces.insert(pieces.end(), kAsciiPieces.begin(), kAsciiPieces.end());
  return pieces;
}

// Russian rows draw single bytes; the Chinese and Korean rows draw pairs; the Japanese rows mix
// pairs with single bytes.
INSTANTIATE_TEST_SUITE_P(
    Locales, EncodeWordsRoundTripTest,
    testing::Values(
        RoundTripRow{"RussianQ", "ru_RU.UTF-8", 'Q', With({"\xCF", "\xF0", "\xE0", "\xFF", "\x80"})},
        RoundTripRow{"RussianB", "ru_RU.UTF-8", 'B', With({"\xCF", "\xF0", "\xE0", "\xFF"})},
        RoundTripRow{"ChineseMainlandB", "zh_CN.UTF-8", 'B', With({"\xD6\xD0", "\xCE\xC4", "\x81\x40"})},
        RoundTripRow{"ChineseMainlandQ", "zh_CN.UTF-8", 'Q', With({"\xD6\xD0", "\x81\x5F"})},
        RoundTripRow{"ChineseTaiwanB", "zh_TW.UTF-8", 'B', With({"\xA4\x40", "\xA4\xE5"})},
        RoundTripRow{"KoreanB", "ko_KR.UTF-8", 'B', With({"\xC7\xD1", "\x81\x41", "\xB1\xB9"})},
        RoundTripRow{"JapaneseB", "ja_JP.UTF-8", 'B',
                     With({"\x93\xFA", "\x82\xA0", "\x81\x5C", "\xB1", "\xB6\xDE", "\xCA\xDF"})},
        RoundTripRow{"JapaneseQ", "ja_JP.UTF-8", 'Q', With({"\x93\xFA", "\x82\xA0", "\xB1"})}),
    [](const testing::TestParamInfo<RoundTripRow>& info) { return info.param.rowName; });

// ---- Shift_JIS to ISO-2022-JP ----

struct Iso2022JpRow {
  std::string rowName;
  std::string shiftJis;
  std::string expected;
};

class ConvertToIso2022JpTest : public testing::TestWithParam<Iso2022JpRow> {};

TEST_P(ConvertToIso2022JpTest, Converts) {
  // Each row compares exact bytes, mode escapes included.
  EXPECT_EQ(ConvertToIso2022Jp(GetParam().shiftJis), GetParam().expected);
}

// Converted double-byte text is bracketed by ESC $ B and ESC ( B; bytes without a meaning,
// user-defined pairs, and a lead byte with a bad trail or with none are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertToIso2022JpTest,
    testing::Values(
        Iso2022JpRow{"Empty", "", ""},
        Iso2022JpRow{"AsciiUnchanged", "abc \x7F", "abc \x7F"},
        Iso2022JpRow{"KanjiInAndOutOfDoubleByteMode", "A\x82\xA0 a", "A\x1B$B$\"\x1B(B a"},
        Iso2022JpRow{"TrailAboveNinetyEightStepsTheRow", "\x88\x9F", "\x1B$B0!\x1B(B"},
        Iso2022JpRow{"TrailInUpperHalf", "\x81\x80", "\x1B$B!`\x1B(B"},
        Iso2022JpRow{"HalfWidthKatakanaBecomeFullWidth", "\xB1\xB0", "\x1B$B%\"!<\x1B(B"},
        Iso2022JpRow{"VoicedAndSemiVoicedMarksJoin", "\xB6\xDE\xB7\xDE\xCA\xDF\xCE\xDF\xB1\xCA\xDE",
                     "\x1B$B%,%.%Q%]%\"%P\x1B(B"},
        Iso2022JpRow{"VoicedU", "\xB3\xDE", "\x1B$B%t\x1B(B"},
        Iso2022JpRow{"MarkWithoutAVoicedFormStandsAlone", "\xB1\xDE\xB6\xDF", "\x1B$B%\"!+%+!,\x1B(B"},
        Iso2022JpRow{"SingleBytesWithoutMeaningDropped", "a\x80\xA0\xFD\xFE\xFF" "b", "ab"},
        Iso2022JpRow{"UserDefinedPairDropped", "a\xF0\x40" "b", "ab"},
        Iso2022JpRow{"InvalidTrailDroppedWithItsLead", "\x88\x7Fx\x88", "x"}),
    [](const testing::TestParamInfo<Iso2022JpRow>& info) { return info.param.rowName; });

}  // namespace
}  // namespace quillet
