/*
 * Runs dovecot as a child for IMAP tests. It picks the accounts, writes a passwd file and a
 * configuration into the temporary folder, picks two distinct free loopback ports and spawns
 * dovecot in the foreground. The constructor returns only once both ports accept connections;
 * otherwise it throws DovecotUnavailable carrying dovecot's own output and log. Folders and
 * Messages read the mailbox back by running imap_read.py against the imaps port and parsing its
 * text output. SilentListener is a separate listening socket that never accepts.
 */
#include "support/DovecotServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TestCertificates.h"

extern char** environ;

namespace quillet::testing {

namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr auto kStartLimit = std::chrono::seconds(20);

// A port free on 127.0.0.1 a moment ago; dovecot binds it right after.
uint16_t FreePort() {
  // Binds port 0 so the kernel picks a port, reads the port back and closes the probe; a failure
  // means no server can run, hence DovecotUnavailable.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (probe >= 0) ::close(probe);
    throw DovecotUnavailable("no free port on 127.0.0.1");
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

// True when a TCP connect to the loopback port succeeds; used to tell when dovecot is listening.
bool Answers(uint16_t port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) ::close(probe);
  return connected;
}

std::string UserOr(const char* wanted, const char* fallback) {
  return ::getpwnam(wanted) != nullptr ? wanted : fallback;
}

struct Accounts {
  std::string internalUser;
  std::string loginUser;
  uid_t mailUid;
  gid_t mailGid;
};

// Dovecot refuses to run its helpers or the mail as root: root hands them to
// dovecot's own users and "nobody"; anyone else runs everything as themself.
Accounts ChooseAccounts() {
  // Not root: one account does everything, named by the passwd entry of the effective uid.
  if (::geteuid() != 0) {
    const passwd* self = ::getpwuid(::geteuid());
    if (self == nullptr) throw DovecotUnavailable("this user has no name");
    return {self->pw_name, self->pw_name, self->pw_uid, self->pw_gid};
  }
  // Root: helpers run as dovecot and dovenull when those users exist, otherwise as nobody, and the
  // mail belongs to nobody.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) throw DovecotUnavailable("there is no user nobody");
  return {UserOr("dovecot", "nobody"), UserOr("dovenull", "nobody"), nobody->pw_uid,
          nobody->pw_gid};
}

std::string Configuration(const std::string& folder, const Accounts& accounts,
                          const DovecotOptions& options, uint16_t imapsPort, uint16_t imapPort) {
  const CertificateFiles certificate = SharedTestCertificates().Localhost();
  // The imap listener has no ssl setting of its own, so with ssl = required it needs STARTTLS
  // before a login, while the imaps listener speaks TLS from the start.
  std::string text = "base_dir = " + folder +
                     "/run\n"
                     "state_dir = " +
                     folder +
                     "/state\n"
                     "log_path = " +
                     folder +
                     "/dovecot.log\n"
                     "protocols = imap\n"
                     "listen = 127.0.0.1\n"
                     "ssl = required\n"
                     "ssl_cert = <" +
                     certificate.certificate +
                     "\n"
                     "ssl_key = <" +
                     certificate.key +
                     "\n"
                     "default_internal_user = " +
                     accounts.internalUser +
                     "\n"
                     "default_login_user = " +
                     accounts.loginUser +
                     "\n"
                     "first_valid_uid = 1\n"
                     "auth_mechanisms = plain login\n"
                     "auth_failure_delay = 0\n"
                     "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
                     folder +
                     "/passwd\n}\n"
                     "userdb {\n  driver = static\n  args = uid=" +
                     std::to_string(accounts.mailUid) + " gid=" + std::to_string(accounts.mailGid) +
                     " home=" + folder +
                     "/home/%u\n}\n"
                     "mail_location = maildir:~/Maildir\n"
                     "namespace inbox {\n  inbox = yes\n  separator = /\n";
  // Appended while the namespace inbox block is still open; the next append starts with the brace
  // that closes it.
  if (!options.sentFolder.empty()) {
    text += "  mailbox \"" + options.sentFolder +
            "\" {\n    special_use = \\Sent\n"
            "    auto = subscribe\n  }\n";
  }
  text +=
      "}\n"
      "service imap-login {\n"
      "  inet_listener imap {\n    port = " +
      std::to_string(imapPort) +
      "\n  }\n"
      "  inet_listener imaps {\n    port = " +
      std::to_string(imapsPort) +
      "\n    ssl = yes\n  }\n"
      "}\n";
  return text;
}


}  // namespace

DovecotServer::DovecotServer(DovecotOptions options) : options_(std::move(options)) {
  if (::access(kDovecot, X_OK) != 0) {
    throw DovecotUnavailable(std::string(kDovecot) + " is not installed (package dovecot-imapd)");
  }
  const Accounts accounts = ChooseAccounts();
  // Dovecot's unprivileged helpers reach their sockets and the mail through it.
  ::chmod(folder_.Path().c_str(), 0755);
  const std::string home = folder_.File("home");
  ::mkdir(home.c_str(), 0755);
  // Only root can chown; when not root, the mail uid is the caller's own, so home already belongs
  // to it.
  if (::geteuid() == 0 && ::chown(home.c_str(), accounts.mailUid, accounts.mailGid) != 0) {
    throw DovecotUnavailable("cannot hand the mail folder to nobody");
  }
  // A single user:{PLAIN}password line, matching the passdb's scheme=PLAIN.
  folder_.Write("passwd", options_.user + ":{PLAIN}" + options_.password + "\n");
  imapsPort_ = FreePort();
  // The kernel can hand out the port freed by the first probe again, so the imap port is drawn
  // until it differs.
  do {
    imapPort_ = FreePort();
  } while (imapPort_ == imapsPort_);
  folder_.Write("dovecot.conf",
                Configuration(folder_.Path(), accounts, options_, imapsPort_, imapPort_));

  std::string program = kDovecot;
  std::string configFlag = "-c";
  std::string config = folder_.File("dovecot.conf");
  std::string foreground = "-F";
  // -F keeps dovecot in the foreground, so pid_ is the server itself and waitpid notices if it
  // exits.
  char* argv[] = {program.data(), configFlag.data(), config.data(), foreground.data(), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, and standard output and error both go to dovecot.out,
  // whose text is quoted when start fails.
  const std::string output = folder_.File("dovecot.out");
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw DovecotUnavailable("cannot start " + program);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Polls every 20 ms and gives up when the deadline passes or the child has already exited,
  // stopping it and reporting both its output and its log.
  while (!(Answers(imapsPort_) && Answers(imapPort_))) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      StopChild(pid_);
      pid_ = -1;
      throw DovecotUnavailable("dovecot did not start: " + folder_.Read("dovecot.out") +
                               folder_.Read("dovecot.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

DovecotServer::~DovecotServer() {
  if (pid_ > 0) StopChild(pid_);
}

std::string DovecotServer::ReadMailbox(const std::string& what) const {
  // The script gets the imaps port, the login and the test authority's file. Any exit other than 0
  // raises with its stderr, including a kill at the 30-second limit (exit code -1).
  const ChildResult result =
      RunChild("/usr/bin/python3",
               {std::string(QUILLET_SOURCE_DIR) + "/tests/support/imap_read.py", what, "--port",
                std::to_string(imapsPort_), "--user", options_.user, "--password",
                options_.password, "--ca", SharedTestCertificates().AuthorityFile()},
               {}, "", std::chrono::seconds(30));
  if (result.exitCode != 0) throw std::runtime_error("imap_read.py failed: " + result.err);
  return result.out;
}

std::vector<std::string> DovecotServer::Folders() const {
  std::vector<std::string> folders;
  const std::string text = ReadMailbox("folders");
  // One folder name per line; text after the last line end is not taken.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    folders.push_back(text.substr(start, end - start));
  }
  return folders;
}

std::vector<StoredMessage> DovecotServer::Messages() const {
  std::vector<StoredMessage> messages;
  const std::string text = ReadMailbox("messages");
  // Each record is a header line "folder TAB flags TAB length" followed by exactly length bytes of
  // data, and the next header starts right after them. For example "INBOX\t\\Seen\t5\nhello" gives
  // folder INBOX, flags \Seen and data hello, and position moves to 19.
  for (size_t position = 0; position < text.size();) {
    const size_t end = text.find('\n', position);
    // A trailing header line with no line end is ignored.
    if (end == std::string::npos) break;
    const std::string head = text.substr(position, end - position);
    const size_t tab1 = head.find('\t');
    const size_t tab2 = head.find('\t', tab1 + 1);
    const size_t length = std::stoul(head.substr(tab2 + 1));
    messages.push_back({head.substr(0, tab1), head.substr(tab1 + 1, tab2 - tab1 - 1),
                        text.substr(end + 1, length)});
    position = end + 1 + length;
  }
  return messages;
}

SilentListener::SilentListener() {
  // Binds port 0 and listens with a backlog of 4 but never accepts, so clients can connect yet
  // never receive a greeting or any byte.
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (descriptor_ < 0 ||
      ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(descriptor_, 4) != 0 ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace quillet::testing
