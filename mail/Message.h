#pragma once
// The one mail message of the system and the header block it produces.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coders/EncodedWords.h"
#include "mail/EmailAddress.h"
#include "mail/HeaderList.h"
#include "mail/MimePart.h"
#include "platform/DateTime.h"
#include "platform/LineText.h"
#include "platform/TextUtils.h"

namespace quillet {

enum class TQlMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum class TQlMessageEncoding { meMIME, meUU };

using TQlInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;

class TQlMessage {
 public:
  TQlMessage();
  virtual ~TQlMessage() = default;
  TQlMessage(const TQlMessage&) = delete;
  TQlMessage& operator=(const TQlMessage&) = delete;

  StringList& Body() { return body_; }
  const StringList& Body() const { return body_; }
  void SetBody(const StringList& lines) {
    body_ = lines;
    bodyText_ = LineText();
  }
  void SetBody(StringList&& lines) {
    body_ = std::move(lines);
    bodyText_ = LineText();
  }
  // The body held as one text, or read again from where it is kept (a long
  // letter's file); while it holds lines, they are the body and Body() stays
  // empty.
  const LineText& BodyText() const { return bodyText_; }
  void SetBodyText(LineText text) {
    bodyText_ = std::move(text);
    body_.clear();
  }
  // Calls visit(std::string_view line) for every line of the body, whichever
  // way it is held.
  template <class Visit>
  void ForEachBodyLine(Visit&& visit) const {
    if (!bodyText_.Empty()) {
      bodyText_.ForEachLine(visit);
      return;
    }
    for (const std::string& line : body_) visit(std::string_view(line));
  }

  TQlEMailAddressItem& From() { return from_; }
  const TQlEMailAddressItem& From() const { return from_; }
  TQlEMailAddressItem& Sender() { return sender_; }
  TQlEMailAddressItem& ReceiptRecipient() { return receiptRecipient_; }
  TQlEMailAddressList& Recipients() { return recipients_; }
  const TQlEMailAddressList& Recipients() const { return recipients_; }
  TQlEMailAddressList& CCList() { return ccList_; }
  const TQlEMailAddressList& CCList() const { return ccList_; }
  TQlEMailAddressList& BccList() { return bccList_; }
  const TQlEMailAddressList& BccList() const { return bccList_; }
  TQlEMailAddressList& ReplyTo() { return replyTo_; }

  TQlHeaderList& ExtraHeaders() { return extraHeaders_; }
  TQlHeaderList& RawHeaders() { return rawHeaders_; }
  const TQlHeaderList& RawHeaders() const { return rawHeaders_; }
  StringList& NewsGroups() { return newsGroups_; }

  const std::string& Subject() const { return subject_; }
  void SetSubject(std::string value) { subject_ = std::move(value); }
  const std::string& Organization() const { return organization_; }
  void SetOrganization(std::string value) { organization_ = std::move(value); }
  const std::string& References() const { return references_; }
  void SetReferences(std::string value) { references_ = std::move(value); }
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string value) { contentType_ = std::move(value); }
  const std::string& CharSet() const { return charSet_; }
  void SetCharSet(std::string value) { charSet_ = std::move(value); }
  const std::string& ContentTransferEncoding() const { return contentTransferEncoding_; }
  void SetContentTransferEncoding(std::string value) { contentTransferEncoding_ = std::move(value); }
  // Whether the SMTP session picks ContentTransferEncoding when it sends the
  // message, from the body and what the server takes (7bit, 8bit or
  // quoted-printable).
  bool AutoTransferEncoding() const { return autoTransferEncoding_; }
  void SetAutoTransferEncoding(bool value) { autoTransferEncoding_ = value; }
  const std::string& ContentDisposition() const { return contentDisposition_; }
  void SetContentDisposition(std::string value) { contentDisposition_ = std::move(value); }
  const std::string& AttachmentEncoding() const { return attachmentEncoding_; }

  TDateTime Date() const { return date_; }
  void SetDate(TDateTime value) { date_ = value; }
  bool UseNowForDate() const { return date_ == 0; }
  void SetUseNowForDate(bool value);
  TQlMessagePriority Priority() const { return priority_; }
  void SetPriority(TQlMessagePriority value) { priority_ = value; }
  TQlMessageEncoding Encoding() const { return encoding_; }
  void SetEncoding(TQlMessageEncoding value);
  bool NoEncode() const { return noEncode_; }
  void SetNoEncode(bool value) { noEncode_ = value; }
  bool NoDecode() const { return noDecode_; }
  void SetNoDecode(bool value) { noDecode_ = value; }

  void SetOnInitializeISO(TQlInitializeIsoEvent handler) { onInitializeIso_ = std::move(handler); }

  // Files sent after the body, in order. With at least one, the message is
  // multipart/mixed (RFC 2046 section 5.1.3): the body becomes its first
  // part, a text part with ContentType, CharSet and ContentTransferEncoding,
  // and each file a Base64 part.
  std::vector<TQlAttachment>& Attachments() { return attachments_; }
  const std::vector<TQlAttachment>& Attachments() const { return attachments_; }
  int AttachmentCount() const { return static_cast<int>(attachments_.size()); }
  int TextPartCount() const { return 0; }
  // The multipart boundary; a fresh one is chosen by BuildHeaders when it is
  // empty or occurs in the body.
  const std::string& Boundary() const { return boundary_; }
  void SetBoundary(std::string value) { boundary_ = std::move(value); }

  virtual void NotifyInitializeISO(TTransfer& transfer, char& encoding, std::string& charset);
  virtual void ResetMessage();
  void ResetHeaderFields();
  void ResetBody();

  // A new list of header lines, ready to be written each followed by CR LF;
  // the Content-Type value is ContentType with the charset parameter added
  // (the message itself is not changed, so every call gives the same). Raises
  // EQlMessageException for a value or line that would put a line break on
  // the wire other than as a fold (CR LF and a blank), and
  // EQlFailedToRetreiveTimeZoneInfo when the date's zone offset is unknown.
  // With attachments the Content-Type is multipart/mixed with the boundary,
  // and the Content-Transfer-Encoding is 8bit for an 8bit body, else absent.
  std::unique_ptr<TQlHeaderList> BuildHeaders();
  // The Bcc header line(s), encoded and folded as BuildHeaders writes To;
  // empty when BccList is. BuildHeaders never writes it: the blind copy's
  // addresses go in the envelope alone, and only the copy the sender keeps
  // may show them (RFC 5322 section 3.6.3).
  StringList BccHeaderLines();
  // The header lines of the text part of a message with attachments.
  StringList TextPartHeaders() const;

 private:
  void ChooseBoundary();
  // The header charset settings, as OnInitializeISO leaves them.
  HeaderEncodingSettings HeaderCoding();
  bool BodyHolds(std::string_view text) const;

  StringList body_;
  LineText bodyText_;
  TQlEMailAddressItem from_, sender_, receiptRecipient_;
  TQlEMailAddressList recipients_, ccList_, bccList_, replyTo_;
  TQlHeaderList extraHeaders_, rawHeaders_;
  StringList newsGroups_;
  std::string subject_, organization_, references_, contentType_, charSet_,
      contentTransferEncoding_, contentDisposition_, attachmentEncoding_ = "MIME";
  TDateTime date_ = 0;
  TQlMessagePriority priority_ = TQlMessagePriority::mpNormal;
  TQlMessageEncoding encoding_ = TQlMessageEncoding::meMIME;
  bool noEncode_ = false;
  bool noDecode_ = false;
  bool autoTransferEncoding_ = false;
  TQlInitializeIsoEvent onInitializeIso_;
  std::vector<TQlAttachment> attachments_;
  std::string boundary_;
};

// Whether an envelope address (sender, recipients, CC, BCC) holds a non-ASCII
// character, which only a server offering SMTPUTF8 takes (RFC 6531).
bool HasNonAsciiAddress(const TQlMessage& message);

}  // namespace quillet
