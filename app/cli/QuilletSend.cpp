// quillet-send: sends one letter over SMTP, as the window's send button does.
//
// Texts arrive in UTF-8 and go to the send road as they are; the password comes
// from QUILLET_PASSWORD only, never from the command line, where other users
// could read it. Exit status: 0 sent, 1 the send failed (the error box text on
// standard error, in UTF-8, its line ends LF, ending in exactly one), 2 the command line is wrong (the usage on standard error).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "app/ErrorText.h"
#include "app/FileAccess.h"
#include "app/SendRoad.h"
#include "app/TokenCommand.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/LineSplitter.h"
#include "smtp/SMTP.h"

namespace quillet {
namespace {

constexpr int kExitSent = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kUsage =
    "usage: quillet-send --server HOST [--port TEXT] [--login USER] --from TEXT --to TEXT\n"
    "                    [--subject TEXT] [--body FILE] [--allow-plain-password] [--verbose]\n"
    "                    [--oauth2-token-command CMD]\n"
    "       quillet-send --help | --version\n"
    "The password is taken from the environment variable QUILLET_PASSWORD.\n"
    "Without --login no login is attempted.\n"
    "The password goes only over an encrypted connection (or to this machine);\n"
    "--allow-plain-password also sends it in clear text to a server that offers\n"
    "no encryption, where anyone on the way can read it.\n"
    "Without --body the letter is read from standard input.\n"
    "--oauth2-token-command logs in with OAuth 2.0 (OAUTHBEARER or XOAUTH2) as the\n"
    "--login account, instead of the password: CMD runs through sh -c and prints\n"
    "an access token on its first line; a token the server refuses is asked for\n"
    "once more.\n";

struct Command {
  LetterForm form;
  std::optional<std::string> bodyFile;
  std::optional<std::string> tokenCommand;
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

Command ParseCommand(int argc, char** argv) {
  std::optional<std::string> server, port, login, from, to, subject, body;
  Command command;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verbose") {
      command.verbose = true;
    } else if (arg == "--allow-plain-password") {
      command.form.allowPlainPassword = true;
    } else if (arg == "--help" || arg == "-h") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (!TakeValue(arg, "--server", i, argc, argv, server) &&
               !TakeValue(arg, "--port", i, argc, argv, port) &&
               !TakeValue(arg, "--login", i, argc, argv, login) &&
               !TakeValue(arg, "--from", i, argc, argv, from) &&
               !TakeValue(arg, "--to", i, argc, argv, to) &&
               !TakeValue(arg, "--subject", i, argc, argv, subject) &&
               !TakeValue(arg, "--body", i, argc, argv, body) &&
               !TakeValue(arg, "--oauth2-token-command", i, argc, argv, command.tokenCommand)) {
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
  return command;
}

// The body's lines, split as they are read, so the whole file is never held
// beside them. The byte-order mark editors put before UTF-8 text is no part
// of the letter.
StringList ReadBodyLines(const std::optional<std::string>& file) {
  LineSplitter splitter(kUtf8ByteOrderMark);
  if (!file) {
    if (const int error = ReadStreamLines(STDIN_FILENO, splitter); error != 0) {
      throw EFOpenError(std::string("Cannot read the standard input. ") + std::strerror(error));
    }
    return splitter.Finish();
  }
  if (const int error = ReadFileLines(*file, splitter); error != 0) {
    throw EFOpenError("Cannot open file \"" + AbsolutePath(*file) + "\". " +
                      std::strerror(error));
  }
  return splitter.Finish();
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
  form.lines = ReadBodyLines(command.bodyFile);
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

void TraceTo(TQlSMTP& client) {
  client.SetOnStatus([](TQlComponent&, TQlStatus, const std::string& text) {
    std::cerr << ForTerminal(text) << '\n';
  });
  client.SetOnLineTrace([](char direction, const std::string& line) {
    std::cerr << direction << ": " << ForTerminal(line) << '\n';
  });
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
    LetterForm form = FullForm(std::move(command));
    UseTokenCommand(form, tokenCommand);
    TQlSMTP client;
    if (verbose) TraceTo(client);
    SendLetter(client, std::move(form));
    return kExitSent;
  } catch (const Exception& error) {
    std::cerr << ErrorLine(error.Message()) << std::flush;
  } catch (const std::exception& error) {
    std::cerr << ErrorLine(error.what()) << std::flush;
  }
  return kExitFailed;
}

}  // namespace
}  // namespace quillet

int main(int argc, char** argv) { return quillet::Run(argc, argv); }
