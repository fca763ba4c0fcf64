/*
 * Holds one mail message's fields and body and turns them into its header lines. BuildHeaders
 * settles the Content-Type (the text type with its charset, or multipart/mixed with a boundary
 * that must not occur in the body). It takes the header charset settings once from HeaderCoding
 * and encodes every address and text field with them. Each value is checked so that a CR or LF
 * reaches the header only as a fold. Raw header lines come first, the generated fields next, extra
 * header lines last, and Bcc is built apart by BccHeaderLines.
 */
#include "mail/Message.h"

#include "mail/AddressEncoding.h"
#include "mail/InternetDate.h"
#include "mail/MimeParameters.h"
#include "platform/Errors.h"

namespace quillet {

namespace {

constexpr const char* kLibraryName = "Quillet 1.0";

// The platform's comma text of a list: items joined by ",", an item holding
// a blank, a control byte, a comma or a quote put in quotes with its quotes doubled.
std::string CommaText(const StringList& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    const std::string& item = items[i];
    // An empty item is quoted too, so it is written as "" rather than vanishing between two
    // commas; for example {"a b", "x"} gives "\"a b\",x".
    bool quote = item.empty();
    for (const char c : item) {
      if (static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"') quote = true;
    }
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (const char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// A CR or LF may reach the wire only as a fold, CR LF followed by a blank
// (RFC 5322 section 2.2.3); any other would end the header and start a line
// of the sender's choosing.
void RequireFoldsOnly(std::string_view header, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n') continue;
    // The i + 2 bound makes sure the blank after CR LF exists, so a CR LF at the value's very end
    // is refused; "a\r\n b" passes while "a\nb" or "a\rb" throws.
    const bool fold = value[i] == '\r' && i + 2 < value.size() && value[i + 1] == '\n' &&
                      (value[i + 2] == ' ' || value[i + 2] == '\t');
    if (!fold) {
      throw EQlMessageException("Line break not allowed in the " + std::string(header) +
                                " header");
    }
    // Skips the LF of the fold just accepted, so the loop's own step lands on the blank.
    ++i;
  }
}

// Raw and extra header lines are copied to the wire verbatim, so unlike field values they may hold
// no line break at all, not even a fold; the error quotes the line only up to its first break.
void RequireNoLineBreaks(const TQlHeaderList& lines) {
  for (const std::string& line : lines.Lines()) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      throw EQlMessageException("Line break not allowed in the header line \"" +
                                line.substr(0, line.find_first_of("\r\n")) + "\"");
    }
  }
}

void SetCheckedHeader(TQlHeaderList& headers, std::string_view name, std::string_view value) {
  RequireFoldsOnly(name, value);
  headers.SetHeader(name, value);
}

}  // namespace

// In the constructor this virtual call reaches TQlMessage's own ResetMessage, not an override.
TQlMessage::TQlMessage() {
  ResetMessage();
  encoding_ = TQlMessageEncoding::meMIME;
}

void TQlMessage::SetUseNowForDate(bool value) {
  if (value) date_ = 0;
}

void TQlMessage::SetEncoding(TQlMessageEncoding value) {
  encoding_ = value;
  // Kept in step with encoding_ so that AttachmentEncoding always names the current encoding.
  attachmentEncoding_ = value == TQlMessageEncoding::meMIME ? "MIME" : "UUE";
}

void TQlMessage::NotifyInitializeISO(TTransfer& transfer, char& encoding, std::string& charset) {
  if (onInitializeIso_) onInitializeIso_(transfer, encoding, charset);
}

void TQlMessage::ResetMessage() {
  ResetHeaderFields();
  ResetBody();
}

// Encoding, the NoEncode, NoDecode and AutoTransferEncoding flags and the OnInitializeISO handler
// survive a reset.
void TQlMessage::ResetHeaderFields() {
  ccList_.Clear();
  bccList_.Clear();
  date_ = 0;
  from_.SetText("");
  newsGroups_.clear();
  organization_.clear();
  references_.clear();
  replyTo_.Clear();
  subject_.clear();
  recipients_.Clear();
  priority_ = TQlMessagePriority::mpNormal;
  receiptRecipient_.SetText("");
  contentType_.clear();
  charSet_.clear();
  contentTransferEncoding_.clear();
  contentDisposition_.clear();
  sender_.SetText("");
  rawHeaders_.Clear();
  extraHeaders_.Clear();
  SetUseNowForDate(true);
}

void TQlMessage::ResetBody() {
  body_.clear();
  bodyText_ = LineText();
  attachments_.clear();
  // Clearing the boundary makes the next BuildHeaders with attachments draw a fresh one.
  boundary_.clear();
}

void TQlMessage::ChooseBoundary() {
  // 128 random bits: a second draw that clashes too would take a body
  // written against this very run.
  for (int attempt = 0; attempt < 8; ++attempt) {
    boundary_ = NewBoundary();
    if (!BodyHolds(boundary_)) return;
  }
  throw EQlMessageException("No multipart boundary fits this letter's text.");
}

bool TQlMessage::BodyHolds(std::string_view text) const {
  // With no LineText the body is the Body() list; otherwise each line of the LineText is searched,
  // and after the first hit the || skips the remaining finds.
  if (bodyText_.Empty()) return BoundaryOccursIn(text, body_);
  bool found = false;
  bodyText_.ForEachLine([&](std::string_view line) {
    found = found || line.find(text) != std::string_view::npos;
  });
  return found;
}

namespace {

std::string TextContentType(const std::string& contentType, const std::string& charSet) {
  if (charSet.empty()) return contentType;
  const std::string parameter = "charset=\"" + charSet + "\"";
  // "text/plain" with charset "utf-8" gives "text/plain;\r\n\tcharset=\"utf-8\"", a fold that
  // RequireFoldsOnly accepts; with no ContentType only the parameter remains.
  return contentType.empty() ? parameter : contentType + ";\r\n\t" + parameter;
}

// RFC 2045 section 6.4: a multipart entity is 7bit, 8bit or binary as a whole.
std::string MultipartTransferEncoding(const std::string& bodyEncoding) {
  // Compared without regard to case; any other body encoding, quoted-printable for one, yields an
  // empty value.
  return SameTextAscii(bodyEncoding, "8bit") ? "8bit" : "";
}

}  // namespace

StringList TQlMessage::TextPartHeaders() const {
  StringList lines;
  const std::string contentType = TextContentType(contentType_, charSet_);
  RequireFoldsOnly("Content-Type", contentType);
  RequireFoldsOnly("Content-Transfer-Encoding", contentTransferEncoding_);
  if (!contentType.empty()) lines.push_back("Content-Type: " + contentType);
  if (!contentTransferEncoding_.empty()) {
    lines.push_back("Content-Transfer-Encoding: " + contentTransferEncoding_);
  }
  return lines;
}

HeaderEncodingSettings TQlMessage::HeaderCoding() {
  // The handler may change any of the three settings; every encoded field of one header block uses
  // the result.
  HeaderEncodingSettings coding = ChooseHeaderCharset();
  NotifyInitializeISO(coding.VTransferHeader, coding.VHeaderEncoding, coding.VCharSet);
  return coding;
}

StringList TQlMessage::BccHeaderLines() {
  // Returns before HeaderCoding, so OnInitializeISO is not called for a message without Bcc.
  if (bccList_.Count() == 0) return {};
  const HeaderEncodingSettings coding = HeaderCoding();
  TQlHeaderList header;
  SetCheckedHeader(header, "Bcc",
                   EncodeAddressList(bccList_, coding.VHeaderEncoding, coding.VTransferHeader,
                                     coding.VCharSet));
  return header.Lines();
}

std::unique_ptr<TQlHeaderList> TQlMessage::BuildHeaders() {
  const bool mime = encoding_ == TQlMessageEncoding::meMIME;
  std::string contentType = mime ? TextContentType(contentType_, charSet_) : contentType_;
  std::string transferEncoding = contentTransferEncoding_;
  if (mime && !attachments_.empty()) {
    // A boundary set through SetBoundary is kept unless the body holds it; the chosen one stays in
    // boundary_ for writing the parts.
    if (boundary_.empty() || BodyHolds(boundary_)) ChooseBoundary();
    contentType = "multipart/mixed;\r\n\tboundary=\"" + boundary_ + "\"";
    transferEncoding = MultipartTransferEncoding(contentTransferEncoding_);
  }
  if (!mime && TextPartCount() > 0) {
    throw EQlMessageException("Invalid Encoding. UU only allows Body and Attachments");
  }

  // Computed once, after the Content-Type checks, so the handler runs once per call and every
  // field below shares its settings.
  const HeaderEncodingSettings coding = HeaderCoding();
  const char letter = coding.VHeaderEncoding;
  const TTransfer transfer = coding.VTransferHeader;
  const std::string& charset = coding.VCharSet;

  RequireNoLineBreaks(rawHeaders_);
  RequireNoLineBreaks(extraHeaders_);
  auto headers = std::make_unique<TQlHeaderList>();
  headers->AddLines(rawHeaders_.Lines());
  TQlHeaderList& h = *headers;
  SetCheckedHeader(h, "From", EncodeMailbox(from_, letter, transfer, charset));
  SetCheckedHeader(h, "Subject", EncodeWords(subject_, "", letter, transfer, charset));
  SetCheckedHeader(h, "To", EncodeAddressList(recipients_, letter, transfer, charset));
  SetCheckedHeader(h, "Cc", EncodeAddressList(ccList_, letter, transfer, charset));
  SetCheckedHeader(h, "Newsgroups", CommaText(newsGroups_));
  if (mime) {
    SetCheckedHeader(h, "Content-Type", contentType);
    // RFC 2045 section 4: a Content-Type means nothing without MIME-Version.
    if (!contentType.empty()) h.SetHeader("MIME-Version", "1.0");
    SetCheckedHeader(h, "Content-Transfer-Encoding", transferEncoding);
  }
  SetCheckedHeader(h, "Sender", sender_.Text());
  SetCheckedHeader(h, "Reply-To", EncodeAddressList(replyTo_, letter, transfer, charset));
  SetCheckedHeader(h, "Organization", EncodeWords(organization_, "", letter, transfer, charset));
  SetCheckedHeader(h, "Disposition-Notification-To",
                   EncodeMailbox(receiptRecipient_, letter, transfer, charset));
  SetCheckedHeader(h, "References", references_);
  // A Date of 0 is the mark for sending time, so each call stamps the current time.
  h.SetHeader("Date", InternetDateText(UseNowForDate() ? Now() : date_, false));
  // The enum's order gives 1 for mpHighest, 3 for mpNormal and 5 for mpLowest.
  h.SetHeader("X-Priority", std::to_string(static_cast<int>(priority_) + 1));
  h.SetHeader("X-Library", kLibraryName);
  h.AddLines(extraHeaders_.Lines());
  return headers;
}

namespace {

bool HasNonAsciiAddress(const TQlEMailAddressList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    if (!IsAscii(list[i].Address())) return true;
  }
  return false;
}

}  // namespace

// Checks From, To, CC and BCC; Sender and Reply-To are not looked at.
bool HasNonAsciiAddress(const TQlMessage& message) {
  return !IsAscii(message.From().Address()) || HasNonAsciiAddress(message.Recipients()) ||
         HasNonAsciiAddress(message.CCList()) || HasNonAsciiAddress(message.BccList());
}

}  // namespace quillet
