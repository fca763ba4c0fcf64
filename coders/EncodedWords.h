#pragma once
// RFC 2047 encoded words for header text, the charset label chosen from the
// system locale, and Shift_JIS to ISO-2022-JP.

#include <string>
#include <string_view>

namespace quillet {

enum class TTransfer { bit7, bit8, iso2022jp };

// The three header-encoding settings, under the names the message's
// OnInitializeISO event gives them.
struct HeaderEncodingSettings {
  TTransfer VTransferHeader = TTransfer::bit8;
  char VHeaderEncoding = 'B';
  std::string VCharSet;
};

// The settings for the locale in force: B encoding with "GB2312" (simplified
// Chinese), "Big5" (traditional Chinese), "ISO-2022-JP" with the iso2022jp
// transfer (Japanese) or "EUC-KR" (Korean); elsewhere Q encoding labelled with
// the MIME name of the ANSI code page ("windows-1251", ...).
HeaderEncodingSettings ChooseHeaderCharset();

// Extra must-encode characters for display names: the RFC 822 specials.
extern const std::string_view kRfc822Specials;

// Where the text stands decides how a run of encoded words may be cut where
// the text has a blank: in unstructured text (Subject) the blank travels at
// the end of the first word, since readers join adjacent encoded words (RFC
// 2047 section 6.2); in a phrase (a display name) the blank becomes the fold
// between the words, which is how Python's email package keeps it (an RFC
// 2047 reader drops that blank; a phrase only needs a cut when it is too long
// for one word even in B encoding).
enum class THeaderTextKind { unstructured, phrase };

// The charset label of letters whose texts do not fit the ANSI code page.
inline constexpr std::string_view kUtf8CharSet = "UTF-8";

// Header text with every run of words that hold bytes outside printable ASCII
// (or one of extraChars) written as RFC 2047 encoded words: letter 'Q'/'q' or
// any other ('B'), '8' for no encoding. Each encoded word is at most 75
// characters and holds whole characters: of UTF-8 when the charset is
// "UTF-8", else of the ANSI code page in force (with iso2022jp, each word
// starts and ends in ASCII mode). A run too long for one word is cut at its
// last blank that leaves the word non-empty, else where the word is full;
// words are separated by a fold (CR LF TAB, or CR LF and the blank of a
// phrase). A phrase run too long for one Q word is B-encoded. Never throws.
std::string EncodeWords(std::string_view text, std::string_view extraChars, char letter,
                        TTransfer transfer, std::string_view charset,
                        THeaderTextKind kind = THeaderTextKind::unstructured);

// Bytes that have no JIS X 0208 code are dropped; the result ends in ASCII mode.
std::string ConvertToIso2022Jp(std::string_view shiftJis);

}  // namespace quillet
