// quillet-send: sends one letter over SMTP, as the window's send button does.
//
// Texts arrive in UTF-8 and go to the send road as they are; the password comes
// from QUILLET_PASSWORD only, never from the command line, where other users
// could read it. Exit status: 0 sent, 1 the send failed (the error box text on
// standard error, in UTF-8, its line ends LF, ending in exactly one; under a
// Russian locale a line of advice before it), 2 the command line is wrong
// (the usage on standard error), 3 the letter was sent but the copy asked for
// with --sent-copy-required was not saved.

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
#include "app/stored/FileAccess.h"
#include "app/ProgressLines.h"
#include "app/letter/SendRoad.h"
#include "app/oauth/TokenCommand.h"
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
    "usage: quillet-send --server HOST [--port TEXT] [--login USER] --from TEXT --to TEXT\n"
    "                    [--subject TEXT] [--body FILE] [--attach FILE]...\n"
    "                    [--allow-plain-password] [--verbose] [--oauth2-token-command CMD]\n"
    "                    [--sent-copy imap[s]://HOST[:PORT] [--sent-copy-required]]\n"
    "                    [--sent-record FILE]\n"
    "       quillet-send --help | --version\n"
    "The password is taken from the environment variable QUILLET_PASSWORD.\n"
    "Without --login no login is attempted.\n"
    "The password goes only over an encrypted connection (or to this machine);\n"
    "--allow-plain-password also sends it in clear text to a server that offers\n"
    "no encryption, where anyone on the way can read it.\n"
    "Without --body the letter is read from standard input.\n"
    "Each --attach sends a file with the letter, under its own name, in the order given.\n"
    "--oauth2-token-command logs in with OAuth 2.0 (OAUTHBEARER or XOAUTH2) as the\n"
    "--login account, instead of the password: CMD runs through sh -c and prints\n"
    "an access token on its first line; a token the server refuses is asked for\n"
    "once more.\n"
    "--sent-copy also saves the sent letter in the Sent folder of that IMAP\n"
    "server, with the same login and password (imap:// must offer STARTTLS).\n"
    "A failed copy is a warning on standard error and the exit status stays 0;\n"
    "with --sent-copy-required it is 3 (the letter was still sent).\n"
    "--sent-record appends the sent letter to that mbox file.\n";

struct Command {
  LetterForm form;
  std::optional<std::string> bodyFile;
  std::optional<std::string> tokenCommand;
  SentFiling filing;
  bool sentCopyRequired = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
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
  std::optional<std::string> server, port, login, from, to, subject, body, sentCopy, sentRecord;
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
    } else if (!TakeValue(arg, "--server", i, argc, argv, server) &&
               !TakeValue(arg, "--port", i, argc, argv, port) &&
               !TakeValue(arg, "--login", i, argc, argv, login) &&
               !TakeValue(arg, "--from", i, argc, argv, from) &&
               !TakeValue(arg, "--to", i, argc, argv, to) &&
               !TakeValue(arg, "--subject", i, argc, argv, subject) &&
               !TakeValue(arg, "--body", i, argc, argv, body) &&
               !TakeValue(arg, "--oauth2-token-command", i, argc, argv, command.tokenCommand) &&
               !TakeValue(arg, "--sent-copy", i, argc, argv, sentCopy) &&
               !TakeValue(arg, "--sent-record", i, argc, argv, sentRecord)) {
      throw std::invalid_argument("unknown argument " + std::string(arg));
    }
  }
  if (command.help || command.version) return command;
  if (!server || !from || !to) throw std::invalid_argument("--server, --from and --to are needed");
  if (command.tokenCommand && login.value_or("").empty()) {
    throw std::invalid_argument("--oauth2-token-command needs --login, the account of the token");
  }
  command.form.server = *server;
  command.form.portText = port.value_or("25");
  command.form.login = login.value_or("");
  command.form.sender = *from;
  command.form.recipient = *to;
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

// The token comes before the connection, so a failing command stops the send
// before anything reaches the server.
void UseTokenCommand(LetterForm& form, const std::optional<std::string>& tokenCommand) {
  if (!tokenCommand) return;
  const int32_t timeoutMs = TokenCommandTimeoutMs();
  form.oauthToken = RunTokenCommand(*tokenCommand, timeoutMs);
  form.renewOAuthToken = [command = *tokenCommand, timeoutMs] {
    return RunTokenCommand(command, timeoutMs);
  };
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
  if (!outcome.recordFailure.empty()) {
    std::cerr << "quillet-send: warning: the letter was sent, but not recorded: "
              << OneLine(outcome.recordFailure) << '\n';
  }
  if (outcome.copyFailure.empty()) return kExitSent;
  std::cerr << "quillet-send: warning: the letter was sent, but no copy was saved in the Sent folder: "
            << OneLine(outcome.copyFailure) << '\n';
  return copyRequired ? kExitSentWithoutCopy : kExitSent;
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
  try {
    const bool verbose = command.verbose;
    const std::optional<std::string> tokenCommand = command.tokenCommand;
    SentFiling filing = command.filing;
    if (verbose) filing.onStatus = [](const std::string& text) { std::cerr << text << '\n'; };
    const bool copyRequired = command.sentCopyRequired;
    LetterForm form = FullForm(std::move(command));
    UseTokenCommand(form, tokenCommand);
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
