#pragma once
// The send road with filing: the letter is delivered as SendLetter does it,
// and once the server has accepted it (the final dot's 250) the very message
// that went out is appended to the local record and copied to the Sent folder
// over IMAP. Filing never turns a delivered letter into a failure: what went
// wrong with it comes back in the outcome, and only a failed delivery raises.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/letter/SendRoad.h"
#include "app/filing/SentFolderCopy.h"

namespace quillet {

class TQlSMTP;

struct SentFiling {
  // The IMAP servers to try in turn; empty for no copy.
  std::vector<ImapEndpoint> imapServers;
  // The same login as SMTP; empty takes the OAuth token the send used, if any.
  std::string bearerToken;
  std::string bearerMechanism = "XOAUTH2";
  // The mbox file of the local record; empty for none.
  std::string recordPath;
  // Told what filing does now, such as "Saving a copy in the Sent folder.".
  std::function<void(const std::string&)> onStatus;
  // Set from another thread to end a copy under way.
  const std::atomic<bool>* cancelled = nullptr;
  int32_t imapConnectLimitMs = TSentFolderCopy::kConnectLimitMs;
  int32_t imapReplyLimitMs = TSentFolderCopy::kReplyLimitMs;
  // Where the message's copy is kept while it is filed; empty for $TMPDIR.
  std::string temporaryFolder;

  bool Wanted() const { return !imapServers.empty() || !recordPath.empty(); }
};

struct FilingOutcome {
  bool copied = false;  // the IMAP copy is in copyFolder
  std::string copyFolder;
  std::string copyFailure;    // empty unless an IMAP copy was due and failed
  std::string recordFailure;  // empty unless the record was due and failed
  std::string recordWarning;  // recorded, but something there needs the user's eye
};

// Raises what SendLetter raises; nothing is filed then.
FilingOutcome SendAndFile(TQlSMTP& client, LetterForm form, const SentFiling& filing);

}  // namespace quillet
