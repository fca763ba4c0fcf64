// quillet-send: sends one letter over SMTP, as the window's send button does.
//
// Texts arrive in UTF-8 and go to the send road as they are; the password comes
// from QUILLET_PASSWORD only, never from the command line, where other users
// could read it. Exit status: 0 sent, 1 the send failed (the error box text on
// standard error, in UTF-8, its line ends LF, ending in exactly one; under a
// Russian locale a line of advice before it), 2 the command line is wrong
// (the usage on standard error), 3 the letter was sent but the copy asked for
// with --sent-copy-required was not saved. --find-server exits 0 when it found a
// server, 1 when it did not.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "app/letter/BodyFile.h"
#include "app/ErrorAdvice.h"
#include "app/ErrorText.h"
#include "app/discovery/ServerDiscovery.h"
#include "app/stored/FileAccess.h"
#include "app/ProgressLines.h"
#include "app/letter/SendRoad.h"
#include "app/oauth/TokenEndpointPost.h"
#include "app/oauth/OAuthProvider.h"
#include "app/oauth/TokenSource.h"
#include "app/stored/FormMemory.h"
#include "app/filing/SendAndFile.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/LineSplitter.h"
#include "smtp/SMTP.h"

namespace quillet {
namespace {

constexpr int kExitSent = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSentWithoutCopy = 3;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kUsage =
    "usage: quillet-send [--server HOST] [--port TEXT] [--login USER] --from TEXT --to TEXT...\n"
    "                    [--cc TEXT]... [--bcc TEXT]... [--reply-to TEXT]...\n"
    "                    [--subject TEXT] [--body FILE] [--attach FILE]...\n"
    "                    [--allow-plain-password] [--verbose] [--oauth2-token-command CMD]\n"
    "                    [--sent-copy imap[s]://HOST[:PORT] [--sent-copy-required]]\n"
    "                    [--sent-record FILE]\n"
    "       quillet-send --find-server ADDRESS\n"
    "       quillet-send --help | --version\n"
    "The password is taken from the environment variable QUILLET_PASSWORD.\n"
    "Without --login no login is attempted.\n"
    "Without --server the server, its port and security are found from the --from\n"
    "address (the provider table, DNS, autoconfig, MX, a careful guess), and with\n"
    "QUILLET_PASSWORD set the login too; --verbose names where they came from.\n"
    "--find-server prints what is found for ADDRESS and sends nothing.\n"
    "The password goes only over an encrypted connection (or to this machine);\n"
    "--allow-plain-password also sends it in clear text to a server that offers\n"
    "no encryption, where anyone on the way can read it.\n"
    "Without --body the letter is read from standard input.\n"
    "--to, --cc (copies), --bcc (blind copies) and --reply-to each take an address\n"
    "list and may be repeated; the lists given add up. Blind copies get the letter\n"
    "without any recipient seeing them; the Sent copy and --sent-record show them.\n"
    "Each --attach sends a file with the letter, under its own name, in the order given.\n"
    "--oauth2-token-command logs in with OAuth 2.0 (OAUTHBEARER or XOAUTH2) as the\n"
    "--login account, instead of the password: CMD runs through sh -c and prints\n"
    "an access token on its first line; a token the server refuses is asked for\n"
    "once more, and a different one is tried.\n"
    "Without it and without a password, a sign-in the window stored in its\n"
    "settings file for the --login account at that server logs in.\n"
    "--sent-copy also saves the sent letter in the Sent folder of that IMAP\n"
    "server, with the same login and password (imap:// must offer STARTTLS).\n"
    "A failed copy is a warning on standard error and the exit status stays 0;\n"
    "with --sent-copy-required it is 3 (the letter was still sent).\n"
    "--sent-record appends the sent letter to that mbox file.\n";

struct Command {
  LetterForm form;
  std::optional<std::string> bodyFile;
  std::optional<std::string> tokenCommand;
  std::optional<std::string> findServer;
  bool portGiven = false;
  bool loginGiven = false;
  SentFiling filing;
  bool sentCopyRequired = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// The address lists of the letter; each option may come more than once.
struct AddressOptions {
  std::optional<std::string> to, cc, bcc, replyTo;
};

// Takes the value of "--name VALUE" or "--name=VALUE"; false when arg is another option.
bool TakeValue(std::string_view arg, std::string_view name, int& index, int argc, char** argv,
               std::optional<std::string>& value) {
  if (arg == name) {
    if (index + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    value = argv[++index];
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// Each further list joins the ones before it; an empty one adds nothing.
bool TakeAddressList(std::string_view arg, std::string_view name, int& index, int argc,
                     char** argv, std::optional<std::string>& list) {
  std::optional<std::string> value;
  if (!TakeValue(arg, name, index, argc, argv, value)) return false;
  if (!list || list->empty()) {
    list = std::move(value);
  } else if (!value->empty()) {
    *list += ", " + *value;
  }
  return true;
}

bool TakeAddressLists(std::string_view arg, int& index, int argc, char** argv,
                      AddressOptions& lists) {
  return TakeAddressList(arg, "--to", index, argc, argv, lists.to) ||
         TakeAddressList(arg, "--cc", index, argc, argv, lists.cc) ||
         TakeAddressList(arg, "--bcc", index, argc, argv, lists.bcc) ||
         TakeAddressList(arg, "--reply-to", index, argc, argv, lists.replyTo);
}

void TakeFiling(const std::optional<std::string>& sentCopy,
                const std::optional<std::string>& sentRecord, Command& command) {
  if (sentCopy) {
    const auto server = ParseImapUrl(*sentCopy);
    if (!server) throw std::invalid_argument("--sent-copy needs imap://HOST[:PORT] or imaps://HOST[:PORT]");
    command.filing.imapServers = {*server};
  } else if (command.sentCopyRequired) {
    throw std::invalid_argument("--sent-copy-required needs --sent-copy");
  }
  if (sentRecord) {
    if (sentRecord->empty()) throw std::invalid_argument("--sent-record needs a file name");
    command.filing.recordPath = *sentRecord;
  }
}

Command ParseCommand(int argc, char** argv) {
  std::optional<std::string> server, port, login, from, subject, body, sentCopy, sentRecord;
  AddressOptions lists;
  Command command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verbose") {
      command.verbose = true;
    } else if (arg == "--allow-plain-password") {
      command.form.allowPlainPassword = true;
    } else if (arg == "--sent-copy-required") {
      command.sentCopyRequired = true;
    } else if (arg == "--help" || arg == "-h") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (std::optional<std::string> file; TakeValue(arg, "--attach", i, argc, argv, file)) {
      command.form.attachments.push_back(*file);
    } else if (!TakeAddressLists(arg, i, argc, argv, lists) &&
               !TakeValue(arg, "--server", i, argc, argv, server) &&
               !TakeValue(arg, "--find-server", i, argc, argv, command.findServer) &&
               !TakeValue(arg, "--port", i, argc, argv, port) &&
               !TakeValue(arg, "--login", i, argc, argv, login) &&
               !TakeValue(arg, "--from", i, argc, argv, from) &&
               !TakeValue(arg, "--subject", i, argc, argv, subject) &&
               !TakeValue(arg, "--body", i, argc, argv, body) &&
               !TakeValue(arg, "--oauth2-token-command", i, argc, argv, command.tokenCommand) &&
               !TakeValue(arg, "--sent-copy", i, argc, argv, sentCopy) &&
               !TakeValue(arg, "--sent-record", i, argc, argv, sentRecord)) {
      throw std::invalid_argument("unknown argument " + std::string(arg));
    }
  }
  if (command.help || command.version || command.findServer) return command;
  if (!from || !lists.to) throw std::invalid_argument("--from and --to are needed");
  if (server && server->empty()) throw std::invalid_argument("--server needs a host");
  if (command.tokenCommand && login.value_or("").empty()) {
    throw std::invalid_argument("--oauth2-token-command needs --login, the account of the token");
  }
  command.form.server = server.value_or("");
  command.form.portText = port.value_or("25");
  command.portGiven = port.has_value();
  command.form.login = login.value_or("");
  command.loginGiven = login.has_value();
  command.form.sender = *from;
  command.form.recipient = *lists.to;
  command.form.cc = lists.cc.value_or("");
  command.form.bcc = lists.bcc.value_or("");
  command.form.replyTo = lists.replyTo.value_or("");
  command.form.subject = subject.value_or("");
  command.bodyFile = body;
  TakeFiling(sentCopy, sentRecord, command);
  return command;
}

// The body's lines: a body file is read again as the letter is sent, never
// held whole; the standard input, read once, is held as one text. The
// byte-order mark editors put before UTF-8 text is no part of the letter.
LineText ReadBodyText(const std::optional<std::string>& file) {
  LineText text;
  if (file) {
    if (const int error = ReadBodyFile(*file, kUtf8ByteOrderMark, text); error != 0) {
      throw EFOpenError("Cannot open file \"" + AbsolutePath(*file) + "\". " +
                        std::strerror(error));
    }
    return text;
  }
  LineSplitter splitter(text, kUtf8ByteOrderMark);
  if (const int error = ReadStreamLines(STDIN_FILENO, splitter); error != 0) {
    throw EFOpenError(std::string("Cannot read the standard input. ") + std::strerror(error));
  }
  splitter.Finish();
  return text;
}

// The token command's time limit; QUILLET_TOKEN_COMMAND_TIMEOUT_MS shortens it
// for the tests of a command that hangs.
int32_t TokenCommandTimeoutMs() {
  const char* text = std::getenv("QUILLET_TOKEN_COMMAND_TIMEOUT_MS");
  if (text == nullptr) return kTokenCommandTimeoutMs;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 && value < kTokenCommandTimeoutMs ? static_cast<int32_t>(value)
                                                     : kTokenCommandTimeoutMs;
}

// The whole form, the password and the body added.
LetterForm FullForm(Command&& command) {
  LetterForm form = std::move(command.form);
  const char* password = std::getenv("QUILLET_PASSWORD");
  form.password = password != nullptr ? password : "";
  form.text = ReadBodyText(command.bodyFile);
  return form;
}

// The folder of this program, where the window's settings file may be too.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == 0 ? "/" : program.substr(0, slash);
}

// The sign-in the window stored for this account at this server, where it
// keeps it in the settings file; null without one.
std::shared_ptr<TokenSource> StoredSignIn(const LetterForm& form) {
  const std::string settingsPath = FormMemory::SettingsPathFor(ProgramFolder());
  const std::optional<OAuthProvider> provider =
      OAuthSettingsFor(form.server, settingsPath).provider;
  if (!provider) return nullptr;
  std::string refreshToken = RefreshTokenInSettings(settingsPath, form.server, form.login);
  if (refreshToken.empty()) return nullptr;
  RequireClientId(*provider, form.server);
  return std::make_shared<RefreshTokenSource>(
      *provider, std::move(refreshToken), PostTokenForm, nullptr, std::string(),
      [settingsPath, server = form.server, account = form.login](const std::string& token) {
        WriteRefreshTokenInSettings(settingsPath, server, account, token);
      });
}

// The token command of the command line; else, for a login without a
// password, a sign-in the window stored.
std::shared_ptr<TokenSource> TokenSourceFor(const LetterForm& form,
                                            const std::optional<std::string>& tokenCommand) {
  if (tokenCommand) {
    return std::make_shared<CommandTokenSource>(*tokenCommand, TokenCommandTimeoutMs());
  }
  if (form.login.empty() || !form.password.empty()) return nullptr;
  return StoredSignIn(form);
}

// The token comes before the connection, so a failing command stops the send
// before anything reaches the server.
void UseTokenSource(LetterForm& form, const std::optional<std::string>& tokenCommand) {
  std::shared_ptr<TokenSource> source = TokenSourceFor(form, tokenCommand);
  if (!source) return;
  form.oauthToken = source->Token();
  form.renewOAuthToken = RenewalFrom(std::move(source));
}

// Texts of the system are UTF-8 or, from older parts and some servers, in
// the ANSI code page.
std::string ForTerminal(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : AnsiToUtf8(text);
}

// The error as lines of a terminal: every line end one LF, exactly one at the end.
std::string ErrorLine(std::string_view message) {
  std::string text = ForTerminal(ErrorBoxText(message));
  std::string lines;
  for (const std::string& line : SplitLines(text)) lines += line + '\n';
  return lines.empty() ? "\n" : lines;
}

// Under a Russian locale the error's advice comes first, on a line of its own.
std::string ErrorReport(const std::exception& error, std::string_view message) {
  const std::string advice = RussianMessagesWanted() ? ErrorAdvice(error) : std::string();
  return (advice.empty() ? std::string() : advice + '\n') + ErrorLine(message);
}

// A long write shows how far it got, at most once a second.
void ShowProgress(TQlSMTP& client) {
  auto lines = std::make_shared<ProgressLines>(
      [](const std::string& line) { std::cerr << line << '\n'; });
  client.SetOnWorkBegin([lines](TQlComponent&, TWorkMode mode, int64_t total) {
    if (mode == TWorkMode::wmWrite) lines->Begin(total);
  });
  client.SetOnWork([lines](TQlComponent&, TWorkMode mode, int64_t count) {
    if (mode == TWorkMode::wmWrite) lines->Progress(count);
  });
}

std::string OneLine(std::string_view text) {
  std::string line = ForTerminal(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

void TraceTo(TQlSMTP& client) {
  client.SetOnStatus([](TQlComponent&, TQlStatus, const std::string& text) {
    std::cerr << ForTerminal(text) << '\n';
  });
  client.SetOnLineTrace([](char direction, const std::string& line) {
    std::cerr << direction << ": " << ForTerminal(line) << '\n';
  });
}

// The letter went; what filing it left undone is one warning line each.
int ReportFiling(const FilingOutcome& outcome, bool copyRequired) {
  if (!outcome.recordWarning.empty()) {
    std::cerr << "quillet-send: warning: " << OneLine(outcome.recordWarning) << '\n';
  }
  if (!outcome.recordFailure.empty()) {
    std::cerr << "quillet-send: warning: the letter was sent, but not recorded: "
              << OneLine(outcome.recordFailure) << '\n';
  }
  if (outcome.copyFailure.empty()) return kExitSent;
  std::cerr << "quillet-send: warning: the letter was sent, but no copy was saved in the Sent folder: "
            << OneLine(outcome.copyFailure) << '\n';
  return copyRequired ? kExitSentWithoutCopy : kExitSent;
}

// Asks the search the way the environment routes it; Ctrl+C ends the
// program, and with it the search.
DiscoveryOutcome Discover(std::string_view address) {
  DiscoveryCancel cancel;
  return FindServer(address, DiscoveryOptionsFromEnvironment(), cancel);
}

std::string NotesText(const DiscoveryOutcome& outcome) {
  std::string text;
  for (const std::string& note : outcome.notes) text += "\n" + OneLine(note);
  return text;
}

int PrintFoundServer(std::string_view address) {
  const DiscoveryOutcome outcome = Discover(address);
  if (!outcome.found) {
    std::cerr << "quillet-send: no server found for " << OneLine(address) << NotesText(outcome) << '\n';
    return kExitFailed;
  }
  const ServerAnswer& answer = outcome.answer;
  std::cout << "server: " << answer.host << "\nport: " << answer.port
            << "\nsecurity: " << SecurityText(answer) << "\nlogin: " << answer.login
            << "\nsource: " << SourceText(answer) << "\nsent copy: "
            << (answer.sentCopy.empty() ? "not known" : answer.sentCopy) << '\n';
  return kExitSent;
}

// Without --server: the server of the sender's address, its port unless
// --port names one, and its login when a password waits and --login is absent.
void FillServer(Command& command, bool verbose) {
  const DiscoveryOutcome outcome = Discover(command.form.sender);
  if (!outcome.found) {
    throw std::runtime_error("No server found for \"" + command.form.sender + "\"." + NotesText(outcome));
  }
  const ServerAnswer& answer = outcome.answer;
  command.form.server = answer.host;
  if (!command.portGiven) command.form.portText = std::to_string(answer.port);
  const char* password = std::getenv("QUILLET_PASSWORD");
  if (!command.loginGiven && password != nullptr && *password != '\0') command.form.login = answer.login;
  if (verbose) {
    std::cerr << "Server " << answer.host << ':' << answer.port << " (" << SecurityText(answer)
              << "), login " << answer.login << ", " << SourceText(answer) << '.' << NotesText(outcome)
              << '\n';
  }
}

int Run(int argc, char** argv) {
  Command command;
  try {
    command = ParseCommand(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::cerr << "quillet-send: " << error.what() << '\n' << kUsage;
    return kExitUsage;
  }
  if (command.help) {
    std::cout << kUsage;
    return kExitSent;
  }
  if (command.version) {
    std::cout << "quillet-send " QUILLET_VERSION "\n";
    return kExitSent;
  }
  if (command.findServer) return PrintFoundServer(*command.findServer);
  try {
    const bool verbose = command.verbose;
    if (command.form.server.empty()) FillServer(command, verbose);
    const std::optional<std::string> tokenCommand = command.tokenCommand;
    SentFiling filing = command.filing;
    if (verbose) filing.onStatus = [](const std::string& text) { std::cerr << text << '\n'; };
    const bool copyRequired = command.sentCopyRequired;
    LetterForm form = FullForm(std::move(command));
    UseTokenSource(form, tokenCommand);
    TQlSMTP client;
    if (verbose) {
      TraceTo(client);
      ShowProgress(client);
    }
    return ReportFiling(SendAndFile(client, std::move(form), filing), copyRequired);
  } catch (const Exception& error) {
    std::cerr << ErrorReport(error, error.Message()) << std::flush;
  } catch (const std::exception& error) {
    std::cerr << ErrorReport(error, error.what()) << std::flush;
  }
  return kExitFailed;
}

}  // namespace
}  // namespace quillet

int main(int argc, char** argv) { return quillet::Run(argc, argv); }
