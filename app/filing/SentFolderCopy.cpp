#include "app/filing/SentFolderCopy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/filing/SentMessageFile.h"
#include "coders/ModifiedUtf7.h"
#include "coders/PercentEncoding.h"
#include "mail/DomainName.h"
#include "net/InetAddress.h"
#include "platform/TextUtils.h"

namespace quillet {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One conversation with one server; the connection stays open between the
// commands of one copy.
class ImapConversation {
 public:
  ImapConversation(const ImapEndpoint& server, const ImapLogin& login,
                   const std::atomic<bool>* cancelled, int32_t connectMs, int32_t replyMs)
      : server_(server), handle_(curl_easy_init()), cancelled_(cancelled) {
    if (!handle_) throw EQlSentCopyFailed("IMAP: cannot start a conversation");
    ImapEndpoint ascii = server;
    ascii.host = AsciiDomain(server.host);  // a name typed in its own script
    base_ = ascii.Url();
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     IsLoopbackAddress(server.host) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The same trust store as the SMTP connection, which OpenSSL finds.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      curl_easy_setopt(h, CURLOPT_CAINFO, file);
    }
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0') {
      curl_easy_setopt(h, CURLOPT_CAPATH, folder);
    }
    curl_easy_setopt(h, CURLOPT_USERNAME, login.user.c_str());
    if (login.bearerToken.empty()) {
      curl_easy_setopt(h, CURLOPT_PASSWORD, login.password.c_str());
    } else {
      loginOptions_ = "AUTH=" + login.mechanism;
      curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, loginOptions_.c_str());
      curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, login.bearerToken.c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    const long replySeconds = std::max<long>(1, (replyMs + 999) / 1000);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
    // A transfer that stalls (the server stops reading the message) ends too.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, replySeconds);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ImapConversation::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ImapConversation::Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  }
  // The handle's callbacks hold this object's address.
  ImapConversation(const ImapConversation&) = delete;
  ImapConversation& operator=(const ImapConversation&) = delete;

  // The untagged replies to the command, or nullopt when the server refused it.
  std::optional<std::string> Command(const std::string& command) {
    Reset();
    curl_easy_setopt(handle_.get(), CURLOPT_URL, (base_ + "/").c_str());
    curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, command.c_str());
    const CURLcode result = curl_easy_perform(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, nullptr);
    if (result == CURLE_QUOTE_ERROR) return std::nullopt;
    Check(result);
    return replies_;
  }

  void Append(const std::string& mailbox, const TSentMessageFile& message) {
    Reset();
    message_ = &message;
    offset_ = 0;
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, (base_ + "/" + PercentEncode(mailbox)).c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.Size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ImapConversation::Supply);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    const CURLcode result = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    Check(result);
  }

 private:
  void Reset() {
    replies_.clear();
    error_[0] = '\0';
  }

  void Check(CURLcode result) const {
    if (result == CURLE_OK) return;
    std::string reason = error_[0] != '\0' ? error_ : curl_easy_strerror(result);
    if (cancelled_ != nullptr && *cancelled_) reason = "cancelled";
    const std::string message = server_.Url() + ": " + reason;
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
      throw EQlSentCopyUnreachable(message);
    }
    throw EQlSentCopyFailed(message);
  }

  static size_t Collect(char* bytes, size_t size, size_t count, void* self) {
    static_cast<ImapConversation*>(self)->replies_.append(bytes, size * count);
    return size * count;
  }

  static size_t Supply(char* block, size_t size, size_t count, void* self) {
    auto& conversation = *static_cast<ImapConversation*>(self);
    const int64_t got = conversation.message_->ReadAt(conversation.offset_, block,
                                                      static_cast<int64_t>(size * count));
    if (got < 0) return CURL_READFUNC_ABORT;
    conversation.offset_ += got;
    return static_cast<size_t>(got);
  }

  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<ImapConversation*>(self)->cancelled_;
    return cancelled != nullptr && *cancelled ? 1 : 0;
  }

  ImapEndpoint server_;
  std::string base_;  // the server's URL with its name in ASCII
  EasyHandle handle_;
  const std::atomic<bool>* cancelled_;
  std::string loginOptions_;
  char error_[CURL_ERROR_SIZE] = {};
  std::string replies_;
  const TSentMessageFile* message_ = nullptr;
  int64_t offset_ = 0;
};

// One untagged LIST reply: its attributes and the mailbox name as written.
struct ListedMailbox {
  std::string attributes;
  std::string name;
  char delimiter = '\0';
};

// A quoted string, a literal ({n} CR LF and n bytes) or an atom, at position.
std::string TakeAString(const std::string& text, size_t& position) {
  std::string value;
  if (position < text.size() && text[position] == '"') {
    for (++position; position < text.size() && text[position] != '"'; ++position) {
      if (text[position] == '\\' && position + 1 < text.size()) ++position;
      value += text[position];
    }
    ++position;
    return value;
  }
  if (position < text.size() && text[position] == '{') {
    const size_t close = text.find('}', position);
    const size_t start = text.find('\n', position);
    if (close == std::string::npos || start == std::string::npos) return value;
    int32_t length = 0;
    if (!TryStrToInt(text.substr(position + 1, close - position - 1), length) || length < 0) {
      position = text.size();
      return value;
    }
    value = text.substr(start + 1, static_cast<size_t>(length));
    position = start + 1 + length;
    return value;
  }
  const size_t end = text.find_first_of(" \r\n", position);
  value = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
  position = end == std::string::npos ? text.size() : end;
  return value;
}

std::vector<ListedMailbox> ParseList(const std::string& replies) {
  std::vector<ListedMailbox> listed;
  for (size_t position = 0; position < replies.size();) {
    const size_t lineEnd = replies.find('\n', position);
    const size_t next = lineEnd == std::string::npos ? replies.size() : lineEnd + 1;
    if (!SameTextAscii(replies.substr(position, 7), "* LIST ")) {
      position = next;
      continue;
    }
    ListedMailbox mailbox;
    const size_t open = replies.find('(', position);
    const size_t close = replies.find(')', position);
    if (open == std::string::npos || close == std::string::npos || close > next) {
      position = next;
      continue;
    }
    mailbox.attributes = replies.substr(open + 1, close - open - 1);
    size_t at = close + 2;
    const std::string delimiter = TakeAString(replies, at);
    if (delimiter.size() == 1) mailbox.delimiter = delimiter[0];
    ++at;
    mailbox.name = TakeAString(replies, at);
    listed.push_back(std::move(mailbox));
    const size_t after = replies.find('\n', at);
    position = after == std::string::npos ? replies.size() : after + 1;
  }
  return listed;
}

bool HasAttribute(const std::string& attributes, const std::string& wanted) {
  size_t position = 0;
  while (position < attributes.size()) {
    const size_t end = std::min(attributes.find(' ', position), attributes.size());
    if (SameTextAscii(attributes.substr(position, end - position), wanted)) return true;
    position = end + 1;
  }
  return false;
}

std::string LastLevel(const ListedMailbox& mailbox) {
  if (mailbox.delimiter == '\0') return mailbox.name;
  const size_t cut = mailbox.name.rfind(mailbox.delimiter);
  return cut == std::string::npos ? mailbox.name : mailbox.name.substr(cut + 1);
}

constexpr const char* kCreatedFolder = "Sent";

}  // namespace

std::string ImapEndpoint::Url() const {
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(implicitTls ? "imaps://" : "imap://") + name + ":" + std::to_string(port);
}

std::optional<ImapEndpoint> ParseImapUrl(const std::string& url) {
  ImapEndpoint endpoint;
  std::string rest;
  if (url.rfind("imaps://", 0) == 0) {
    rest = url.substr(8);
  } else if (url.rfind("imap://", 0) == 0) {
    rest = url.substr(7);
    endpoint.implicitTls = false;
    endpoint.port = ImapEndpoint::kImapPort;
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string portText;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    endpoint.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      portText = rest.substr(close + 2);
    }
  } else {
    const size_t colon = rest.find(':');
    endpoint.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (endpoint.host.empty() || endpoint.host.find_first_of("/@?# ") != std::string::npos) {
    return std::nullopt;
  }
  if (!portText.empty() || rest.back() == ':') {
    if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos ||
        portText.size() > 5) {
      return std::nullopt;
    }
    endpoint.port = std::stoi(portText);
    if (endpoint.port < 1 || endpoint.port > 65535) return std::nullopt;
  }
  return endpoint;
}

std::optional<std::string> SentFolderFromList(const std::string& listReplies) {
  const std::vector<ListedMailbox> listed = ParseList(listReplies);
  for (const auto& mailbox : listed) {
    if (HasAttribute(mailbox.attributes, "\\Sent")) return mailbox.name;
  }
  const std::string names[] = {"Sent", ModifiedUtf7MailboxName("Отправленные"), "Sent Items",
                               "Sent Messages"};
  for (const bool lastLevel : {false, true}) {
    for (const auto& name : names) {
      for (const auto& mailbox : listed) {
        if (HasAttribute(mailbox.attributes, "\\Noselect") ||
            HasAttribute(mailbox.attributes, "\\NonExistent")) {
          continue;
        }
        if ((lastLevel ? LastLevel(mailbox) : mailbox.name) == name) return mailbox.name;
      }
    }
  }
  return std::nullopt;
}

TSentFolderCopy::TSentFolderCopy(ImapLogin login, const std::atomic<bool>* cancelled)
    : login_(std::move(login)), cancelled_(cancelled) {
  InitialiseCurlOnce();
}

void TSentFolderCopy::SetTimeLimits(int32_t connectMs, int32_t replyMs) {
  connectMs_ = connectMs;
  replyMs_ = replyMs;
}

std::string TSentFolderCopy::Append(const ImapEndpoint& server,
                                    const TSentMessageFile& message) const {
  if (!message.Failure().empty()) throw EQlSentCopyFailed(message.Failure());
  ImapConversation conversation(server, login_, cancelled_, connectMs_, replyMs_);
  // RFC 6154 section 2: the special-use attributes on request (RFC 5258);
  // a server without LIST-EXTENDED refuses it and is asked plainly.
  std::optional<std::string> replies = conversation.Command("LIST \"\" \"*\" RETURN (SPECIAL-USE)");
  if (!replies) replies = conversation.Command("LIST \"\" \"*\"");
  if (!replies) throw EQlSentCopyFailed(server.Url() + ": the server refused to list its folders");
  std::optional<std::string> folder = SentFolderFromList(*replies);
  if (!folder) {
    if (!conversation.Command(std::string("CREATE ") + kCreatedFolder)) {
      throw EQlSentCopyFailed(server.Url() + ": the server refused to create the folder \"" +
                              kCreatedFolder + "\"");
    }
    // So that mail programs that show subscribed folders only show it too.
    conversation.Command(std::string("SUBSCRIBE ") + kCreatedFolder);
    folder = kCreatedFolder;
  }
  conversation.Append(*folder, message);
  return *folder;
}

std::string TSentFolderCopy::AppendToFirstReachable(const std::vector<ImapEndpoint>& servers,
                                                    const TSentMessageFile& message) const {
  if (servers.empty()) throw EQlSentCopyFailed("no IMAP server is known for this account");
  for (size_t i = 0;; ++i) {
    try {
      return Append(servers[i], message);
    } catch (const EQlSentCopyUnreachable&) {
      if (i + 1 == servers.size()) throw;
    }
  }
}

}  // namespace quillet
