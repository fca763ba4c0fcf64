#include "app/filing/SendAndFile.h"

#include <memory>

#include "app/filing/SentMessageFile.h"
#include "app/filing/SentRecord.h"
#include "mail/DomainName.h"
#include "mail/EmailAddress.h"
#include "platform/TextUtils.h"
#include "smtp/SMTP.h"

namespace quillet {

namespace {

// The copy is taken from the message writer for exactly one send.
class MessageCopyInstalled {
 public:
  MessageCopyInstalled(TQlSMTP& client, TQlMessageSink& copy) : client_(client) {
    client_.SetMessageCopy(&copy);
  }
  ~MessageCopyInstalled() { client_.SetMessageCopy(nullptr); }
  MessageCopyInstalled(const MessageCopyInstalled&) = delete;
  MessageCopyInstalled& operator=(const MessageCopyInstalled&) = delete;

 private:
  TQlSMTP& client_;
};

// The sender as MAIL FROM names it: the address with its domain in ASCII.
std::string EnvelopeSender(const std::string& senderText) {
  try {
    TQlEMailAddressItem item;
    item.SetText(senderText);
    return IsAscii(item.Address()) ? item.Address() : AsciiDomainAddress(item.Address());
  } catch (const std::exception&) {
    return {};
  }
}

// What an action of filing raised, whatever raised it (ours, the standard
// library, libcurl's side); "" when it went through.
template <typename Action>
std::string FailureOf(const Action& action) {
  try {
    action();
    return {};
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "an unexpected failure";
  }
}

void Record(const SentFiling& filing, const std::string& sender, const TSentMessageFile& copy,
            FilingOutcome& outcome) {
  if (!copy.Failure().empty()) {
    outcome.recordFailure = copy.Failure();
    return;
  }
  outcome.recordWarning = AppendToSentRecord(filing.recordPath, sender, std::time(nullptr), copy);
}

void CopyToSentFolder(const SentFiling& filing, ImapLogin login, const TSentMessageFile& copy,
                      FilingOutcome& outcome) {
  if (login.user.empty()) {
    // IMAP has no anonymous road to a mailbox (RFC 9051 section 6.2).
    outcome.copyFailure = "the IMAP server needs a login, and none was given";
    return;
  }
  if (filing.onStatus) filing.onStatus("Saving a copy in the Sent folder.");
  TSentFolderCopy folderCopy(std::move(login), filing.cancelled);
  folderCopy.SetTimeLimits(filing.imapConnectLimitMs, filing.imapReplyLimitMs);
  outcome.copyFolder = folderCopy.AppendToFirstReachable(filing.imapServers, copy);
  outcome.copied = true;
}

}  // namespace

FilingOutcome SendAndFile(TQlSMTP& client, LetterForm form, const SentFiling& filing) {
  if (!filing.Wanted()) {
    SendLetter(client, std::move(form));
    return {};
  }
  const std::string senderText = form.sender;
  ImapLogin login{form.login, form.password, filing.bearerToken, filing.bearerMechanism};
  // The token the server took, renewed or not, opens the mailbox too.
  const auto tokenThatWent = std::make_shared<std::string>(form.oauthToken);
  if (form.renewOAuthToken) {
    form.renewOAuthToken = [renew = std::move(form.renewOAuthToken), tokenThatWent] {
      std::string renewed = renew();
      if (!renewed.empty()) *tokenThatWent = renewed;
      return renewed;
    };
  }
  TSentMessageFile copy(filing.temporaryFolder);
  {
    const MessageCopyInstalled installed(client, copy);
    SendLetter(client, std::move(form));
  }
  if (login.bearerToken.empty()) login.bearerToken = *tokenThatWent;
  // The server has taken the letter: from here on nothing raises.
  copy.Finish();
  FilingOutcome outcome;
  // The record first: it needs no network and is there even when the copy fails.
  if (!filing.recordPath.empty()) {
    const std::string failure =
        FailureOf([&] { Record(filing, EnvelopeSender(senderText), copy, outcome); });
    if (!failure.empty()) outcome.recordFailure = failure;
  }
  if (!filing.imapServers.empty()) {
    const std::string failure = FailureOf([&] {
      // The token the server took, renewed or not, opens the mailbox too.
      if (login.bearerToken.empty()) login.bearerToken = client.OAuthToken();
      CopyToSentFolder(filing, std::move(login), copy, outcome);
    });
    if (!failure.empty()) outcome.copyFailure = failure;
  }
  return outcome;
}

}  // namespace quillet
