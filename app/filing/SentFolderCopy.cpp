#include "app/filing/SentFolderCopy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "app/curl/CurlLibrary.h"
#include "app/curl/TrustStore.h"
#include "app/filing/ImapListReply.h"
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

void LoadCurlForCopy() {
  try {
    LoadCurl();
  } catch (const EQlCurlUnavailable& unavailable) {
    throw EQlSentCopyFailed("IMAP: " + unavailable.Message());
  }
}

// More replies than a mailbox's folder list ever needs end the conversation.
constexpr size_t kLongestReplies = size_t{16} << 20;
// The server's words are kept to a line's worth.
constexpr size_t kLongestRefusal = 200;

struct CommandAnswer {
  bool accepted = false;
  std::string replies;  // every line the server sent, when accepted
  std::string refusal;  // the server's words, when it gave some
};

// The words of a tagged NO or BAD without the tag, cut to a line's worth at
// a character's start, control characters as blanks; "" for any other line.
std::string TaggedRefusal(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.front() == '*' || line.front() == '+') return {};
  std::string_view words = line.substr(space + 1);
  const std::string_view status = words.substr(0, words.find(' '));
  if (!SameTextAscii(status, "NO") && !SameTextAscii(status, "BAD")) return {};
  bool cut = false;
  if (words.size() > kLongestRefusal) {
    size_t end = kLongestRefusal;
    while (end > 0 && (static_cast<unsigned char>(words[end]) & 0xC0) == 0x80) --end;
    words = words.substr(0, end);
    cut = true;
  }
  std::string shown(words);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return cut ? shown + "..." : shown;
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
    UseTrustStore(h);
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
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ImapConversation::Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // The trace is how the server's tagged replies reach us; nothing is printed.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ImapConversation::Trace);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  }
  // The handle's callbacks hold this object's address.
  ImapConversation(const ImapConversation&) = delete;
  ImapConversation& operator=(const ImapConversation&) = delete;

  // The server's answer to the command; a refusal is an answer, any other
  // failure raises.
  CommandAnswer Command(const std::string& command) {
    Reset();
    curl_easy_setopt(handle_.get(), CURLOPT_URL, (base_ + "/").c_str());
    curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, command.c_str());
    const CURLcode result = curl_easy_perform(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_CUSTOMREQUEST, nullptr);
    if (result == CURLE_QUOTE_ERROR && callbackFailure_.empty()) {
      return {false, {}, refusal_};
    }
    Check(result);
    return {true, replies_, {}};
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
    refusal_.clear();
    callbackFailure_.clear();
    error_[0] = '\0';
  }

  // The server's own words where it refused; libcurl's sentence ("Upload
  // failed", "Login denied") hides why.
  void Check(CURLcode result) const {
    if (result == CURLE_OK && callbackFailure_.empty()) return;
    std::string reason = error_[0] != '\0' ? error_ : curl_easy_strerror(result);
    if (!refusal_.empty()) reason = "the server answered \"" + refusal_ + "\"";
    if (!callbackFailure_.empty()) reason = callbackFailure_;
    if (cancelled_ != nullptr && *cancelled_) reason = "cancelled";
    const std::string message = server_.Url() + ": " + reason;
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
      throw EQlSentCopyUnreachable(message);
    }
    throw EQlSentCopyFailed(message);
  }

  // What libcurl hands on of a command's replies leaves out the bytes of
  // literals; the server's lines are taken from its trace instead.
  static size_t Discard(char*, size_t size, size_t count, void*) noexcept { return size * count; }

  // Every line the server sends passes here, literals' bytes included; the
  // last tagged NO or BAD of the command is kept (RFC 3501 section 7.1). No
  // exception may cross libcurl's frames: a failure ends the transfer and is
  // told as its reason.
  static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* self) noexcept {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto& conversation = *static_cast<ImapConversation*>(self);
    try {
      if (conversation.replies_.size() + size > kLongestReplies) {
        throw std::length_error("the server's replies are longer than " +
                                std::to_string(kLongestReplies >> 20) + " MB");
      }
      conversation.replies_.append(data, size);
      for (const std::string& line : SplitLines(std::string(data, size))) {
        const std::string words = TaggedRefusal(line);
        if (!words.empty()) conversation.refusal_ = words;
      }
    } catch (const std::exception& failure) {
      conversation.NoteCallbackFailure(failure.what());
    } catch (...) {
      conversation.NoteCallbackFailure("the server's replies could not be kept");
    }
    return 0;
  }

  void NoteCallbackFailure(const char* what) noexcept {
    try {
      if (callbackFailure_.empty()) callbackFailure_ = what;
    } catch (...) {
    }
  }

  static size_t Supply(char* block, size_t size, size_t count, void* self) {
    auto& conversation = *static_cast<ImapConversation*>(self);
    const int64_t got = conversation.message_->ReadAt(conversation.offset_, block,
                                                      static_cast<int64_t>(size * count));
    if (got < 0) return CURL_READFUNC_ABORT;
    conversation.offset_ += got;
    return static_cast<size_t>(got);
  }

  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    const auto& conversation = *static_cast<ImapConversation*>(self);
    const bool cancelled = conversation.cancelled_ != nullptr && *conversation.cancelled_;
    return cancelled || !conversation.callbackFailure_.empty() ? 1 : 0;
  }

  ImapEndpoint server_;
  std::string base_;  // the server's URL with its name in ASCII
  EasyHandle handle_;
  const std::atomic<bool>* cancelled_;
  std::string loginOptions_;
  char error_[CURL_ERROR_SIZE] = {};
  std::string replies_;
  std::string refusal_;          // the server's last NO or BAD, for the user
  std::string callbackFailure_;  // what ended the transfer from our side
  const TSentMessageFile* message_ = nullptr;
  int64_t offset_ = 0;
};

bool HasAttribute(const ListedMailbox& mailbox, const std::string& wanted) {
  return std::any_of(mailbox.attributes.begin(), mailbox.attributes.end(),
                     [&](const std::string& attribute) { return SameTextAscii(attribute, wanted); });
}

std::string LastLevel(const ListedMailbox& mailbox) {
  if (mailbox.delimiter == '\0') return mailbox.name;
  const size_t cut = mailbox.name.rfind(mailbox.delimiter);
  return cut == std::string::npos ? mailbox.name : mailbox.name.substr(cut + 1);
}

constexpr const char* kCreatedFolder = "Sent";

// A name a literal brought may hold what no APPEND line can carry.
bool Appendable(const std::string& name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::string InWords(const std::string& refusal) {
  return refusal.empty() ? std::string() : " (the server answered \"" + refusal + "\")";
}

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
  std::vector<ListedMailbox> listed = ListedMailboxes(listReplies);
  std::erase_if(listed, [](const ListedMailbox& mailbox) { return !Appendable(mailbox.name); });
  for (const auto& mailbox : listed) {
    if (HasAttribute(mailbox, "\\Sent")) return mailbox.name;
  }
  const std::string names[] = {"Sent", ModifiedUtf7MailboxName("Отправленные"), "Sent Items",
                               "Sent Messages"};
  for (const bool lastLevel : {false, true}) {
    for (const auto& name : names) {
      for (const auto& mailbox : listed) {
        if (HasAttribute(mailbox, "\\Noselect") || HasAttribute(mailbox, "\\NonExistent")) {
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
  LoadCurlForCopy();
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
  CommandAnswer list = conversation.Command("LIST \"\" \"*\" RETURN (SPECIAL-USE)");
  if (!list.accepted) list = conversation.Command("LIST \"\" \"*\"");
  if (!list.accepted) {
    throw EQlSentCopyFailed(server.Url() + ": the server refused to list its folders" +
                            InWords(list.refusal));
  }
  std::optional<std::string> folder = SentFolderFromList(list.replies);
  if (!folder) {
    const CommandAnswer created = conversation.Command(std::string("CREATE ") + kCreatedFolder);
    if (!created.accepted) {
      throw EQlSentCopyFailed(server.Url() + ": the server refused to create the folder \"" +
                              kCreatedFolder + "\"" + InWords(created.refusal));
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
