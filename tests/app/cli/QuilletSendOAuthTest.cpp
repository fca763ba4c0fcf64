// quillet-send --oauth2-token-command against aiosmtpd offering OAUTHBEARER
// and XOAUTH2: the command's token logs in, a failing command stops the send
// before the server hears of it, and a refused token is asked for once more.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/oauth/OAuthPkce.h"
#include "app/oauth/OAuthProvider.h"
#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttp.h"
#include "support/OAuthServer.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::LoopbackHttp;
using AuthorizationServer = testing::OAuthServer;
using testing::RunChild;
using testing::ScriptedServer;
using testing::TempFolder;

// The built program; most tests run it from the build folder, while the stored sign-in tests run a
// copy of it.
const std::string kProgram = std::string(QUILLET_BIN_DIR) + "/quillet-send";

// The password is set only to show that it stays unused.
ChildEnvironment Environment(std::string timeoutMs = {}) {
  // A Russian locale, so each error opens with its Russian advice line.
  ChildEnvironment environment{{{"LC_ALL", "ru_RU.UTF-8"}, {"QUILLET_PASSWORD", "s3cret"}}};
  // An empty timeout leaves the variable unset, so the command's default limit applies.
  if (!timeoutMs.empty()) {
    environment.changes.emplace_back("QUILLET_TOKEN_COMMAND_TIMEOUT_MS", timeoutMs);
  }
  return environment;
}

// The --login pair sits at indices 4 and 5, which TheCommandNeedsTheAccountName erases by
// position; the token command comes just before any extra options.
std::vector<std::string> Arguments(uint16_t port, const std::string& tokenCommand,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {
      "--server", "127.0.0.1", "--port", std::to_string(port), "--login", "user@example.ru",
      "--from",   "a@example.ru", "--to", "b@example.ru", "--oauth2-token-command", tokenCommand};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// An aiosmtpd that takes OAuth logins and accepts only the token "good-token"; any other token is
// refused.
AiosmtpdOptions OAuthServer() {
  AiosmtpdOptions options;
  options.oauth = true;
  options.oauthTokens = {"good-token"};
  return options;
}

TEST(QuilletSendOAuth, TheCommandsTokenLogsInAndStaysOutOfTheTrace) {
  AiosmtpdServer server(OAuthServer());
  const ChildResult run = RunChild(
      kProgram, Arguments(server.Port(), "echo good-token", {"--verbose"}), Environment(), "x");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // OAUTHBEARER is the mechanism chosen.
  EXPECT_EQ(letters[0].mechanism, "OAUTHBEARER");
  EXPECT_EQ(letters[0].login, "user@example.ru");
  EXPECT_NE(run.err.find("C: AUTH OAUTHBEARER ***\n"), std::string::npos) << run.err;
  // The token itself appears nowhere in the trace.
  EXPECT_EQ(run.err.find("good-token"), std::string::npos) << run.err;
  // There is no fall back to LOGIN or PLAIN, although a password is set.
  EXPECT_EQ(run.err.find("C: AUTH LOGIN"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("C: AUTH PLAIN"), std::string::npos) << run.err;
}

// A failing command ends the run before any connection: the server never
// hears of it.
TEST(QuilletSendOAuth, AFailingCommandStopsTheSendWithItsReason) {
  // A shell command, its timeout in milliseconds as environment text (empty for the default), and
  // the English line expected after the advice.
  struct Case {
    const char* command;
    const char* timeoutMs;
    const char* error;
  };
  for (const Case& c : {
           // The cases: a nonzero status whose standard error becomes the reason, an empty output,
           // and a command stopped at a 300 ms limit long before its 60 s sleep ends.
           Case{"echo 'no refresh token for user@example.ru' >&2; exit 2", "",
                "The token command ended with status 2: no refresh token for user@example.ru.\n"},
           Case{"printf ''", "", "The token command printed no token.\n"},
           Case{"sleep 60", "300",
                "The token command did not finish within 300 ms and was stopped.\n"},
       }) {
    // Names the failing command in each assertion's message.
    SCOPED_TRACE(c.command);
    AiosmtpdServer server(OAuthServer());
    const ChildResult run =
        RunChild(kProgram, Arguments(server.Port(), c.command, {"--verbose"}),
                 Environment(c.timeoutMs), "x");
    EXPECT_EQ(run.exitCode, 1);
    // With --verbose a connection would show in the trace before the error;
    // the Russian locale puts its advice first.
    EXPECT_EQ(run.err,
              "Команда, выдающая ключ входа OAuth, не сработала: проверьте её (в Quillet.ini "
              "или в параметре --oauth2-token-command).\n" +
                  std::string(c.error));
    // No letter reached the server.
    EXPECT_TRUE(server.Letters(0).empty());
  }
}

// The command prints a refused token on its first run and a good one after.
TEST(QuilletSendOAuth, ARefusedTokenIsAskedForOnceMoreAndTheLetterGoesOnce) {
  AiosmtpdServer server(OAuthServer());
  TempFolder folder;
  // The script keeps a count in the file named by its first argument. On the first run the file is
  // missing, so n is 0 + 1 = 1 and it prints expired-token; on the second run n is 2 and it prints
  // good-token.
  folder.Write("token.sh",
               "n=$(cat \"$1\" 2>/dev/null || echo 0)\n"
               "n=$((n + 1))\n"
               "echo $n > \"$1\"\n"
               "if [ $n = 1 ]; then echo expired-token; else echo good-token; fi\n");
  // Each path is in single quotes, so the shell takes it as one word.
  const std::string command =
      "sh '" + folder.File("token.sh") + "' '" + folder.File("count") + "'";
  const ChildResult run = RunChild(kProgram, Arguments(server.Port(), command), Environment(), "x");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The first refusal and the retry leave nothing on standard error.
  EXPECT_EQ(run.err, "");
  // The command ran exactly twice.
  EXPECT_EQ(folder.Read("count"), "2\n");
  EXPECT_EQ(server.Letters(1).size(), 1u);
  // Asking for two letters with a 300 ms wait still finds one: the retry sent the letter once, not
  // twice.
  EXPECT_EQ(server.Letters(2, std::chrono::milliseconds(300)).size(), 1u);
}

// The command prints the same refused token each time. After the second refusal the server's
// status, scope and reply become the error, and nothing is delivered.
TEST(QuilletSendOAuth, ATokenRefusedTwiceIsTheServersRefusal) {
  AiosmtpdServer server(OAuthServer());
  const ChildResult run =
      RunChild(kProgram, Arguments(server.Port(), "echo expired-token"), Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "Сервер не принял ключ входа OAuth: войдите в учётную запись заново и отправьте "
            "письмо снова.\n"
            "The server refused the OAuth 2.0 access token (status: invalid_token; scope: "
            "https://mail.google.com/; schemes: bearer).\n"
            "5.7.8 Authentication credentials invalid\n");
  EXPECT_TRUE(server.Letters(0).empty());
}

// One login refused with status 401, as a provider refuses an expired token;
// a second login would meet a server holding repeated failures.
constexpr const char* kRefusedThenHeld =
    "S: 220 mail.test ESMTP\nC^ EHLO\nS: 250-mail.test\nS: 250 AUTH OAUTHBEARER\n"
    "C: RSET\nS: 250 OK\nC^ AUTH OAUTHBEARER \n"
    "S: 334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\n"  // {"status":"401",...}
    "C: AQ==\nS: 535 5.7.8 Authentication credentials invalid\nC: QUIT\nS: 221 bye\n"
    "ACCEPT\n"
    "S: 220 mail.test ESMTP\nC^ EHLO\nS: 250-mail.test\nS: 250 AUTH OAUTHBEARER\n"
    "C: RSET\nS: 250 OK\nC^ AUTH OAUTHBEARER \n"
    "S: 454 4.7.0 Temporary authentication failure\nC: QUIT\nS: 221 bye\n";

TEST(QuilletSendOAuth, AnUnchangedTokenIsNotOfferedAgain) {
  // The script plays one session, then waits 500 ms for a second client.
  ScriptedServer server(kRefusedThenHeld, std::chrono::milliseconds(500));
  const ChildResult run =
      RunChild(kProgram, Arguments(server.Port(), "echo expired-token"), Environment(), "x");
  EXPECT_EQ(run.exitCode, 1);
  // Status 401 and the bearer scheme are taken from the JSON in the server's 334 challenge.
  EXPECT_NE(run.err.find("The server refused the OAuth 2.0 access token (status: 401; "
                         "schemes: bearer).\n5.7.8 Authentication credentials invalid\n"),
            std::string::npos)
      << run.err;
  // The 454 of the second scripted session never shows, since the same token is not offered again.
  EXPECT_EQ(run.err.find("454"), std::string::npos) << run.err;
  // Finish reports that no second client came.
  EXPECT_NE(server.Finish().find("no second client connected"), std::string::npos);
}

TEST(QuilletSendOAuth, ATokenOver64KiBIsAnErrorBeforeAnyConnection) {
  ScriptedServer server(kRefusedThenHeld, std::chrono::milliseconds(500));
  const ChildResult run = RunChild(
      kProgram, Arguments(server.Port(), "head -c 87000 /dev/zero | tr '\\0' a"), Environment(),
      "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("The token command printed a first line longer than 65536 bytes "
                         "(64 KiB), which is no access token.\n"),
            std::string::npos)
      << run.err;
  // The scripted server saw no connection at all.
  EXPECT_EQ(server.Finish(), "no client connected");
}

// The window's sign-in, played by hand: the refresh token it would store.
std::string SignedIn(const AuthorizationServer& oauth, const OAuthProvider& provider,
                     const std::string& account) {
  // A PKCE verifier: its challenge goes into the authorization URL, and the code exchange presents
  // the verifier itself.
  const std::string verifier = NewPkceVerifier();
  // A loopback redirect address; only the Location of the answer is read, to take the code from
  // it.
  const std::string redirect = "http://127.0.0.1:1/";
  const std::string authorize = AuthorizationUrl(
      provider, {redirect, "state-1", PkceChallenge(verifier), account});
  const std::string location = LoopbackHttp(authorize).location;
  // The query after '?' holds the code; a missing code gives an empty string.
  const std::string code =
      FormField(location.substr(location.find('?') + 1), "code").value_or("");
  const auto tokens =
      LoopbackHttp(oauth.Url("/token"), CodeExchangeForm(provider, code, redirect, verifier));
  // The refresh token from the code exchange, which the test writes into Quillet.ini.
  return ReadTokenAnswer(TokenGrant::authorizationCode, tokens.status, tokens.body).refreshToken;
}

// A user signs in once in the window, where no keyring keeps the refresh
// token; scripts then send without a token command.
TEST(QuilletSendOAuth, ASignInTheWindowStoredLogsIn) {
  AuthorizationServer oauth;
  AiosmtpdOptions options;
  options.oauth = true;
  // The SMTP server checks each token against the authorization server's introspection endpoint.
  options.introspectionUrl = oauth.Url("/introspect");
  AiosmtpdServer server(options);
  // The settings file is the one beside the program.
  TempFolder folder;
  const std::string program = folder.File("quillet-send");
  // A copy of the program in the temporary folder, so it reads the Quillet.ini written there.
  std::filesystem::copy_file(kProgram, program);
  const OAuthProvider provider{"Test", oauth.Url("/authorize"), oauth.Url("/token"), "smtp",
                               AuthorizationServer::kClientId, "", false};
  folder.Write("Quillet.ini", "[OAUTH:127.0.0.1]\nAuthorizationEndpoint=" +
                                  provider.authorizationEndpoint +
                                  "\nTokenEndpoint=" + provider.tokenEndpoint +
                                  "\nScope=smtp\nClientId=" + provider.clientId +
                                  "\nAccount=user@example.ru\nRefreshToken=" +
                                  SignedIn(oauth, provider, "user@example.ru") + "\n");
  const std::vector<std::string> arguments = {
      "--server", "127.0.0.1",    "--port", std::to_string(server.Port()), "--login",
      "user@example.ru", "--from", "a@example.ru", "--to", "b@example.ru"};
  // The copy finds the socket library of the build where the program does.
  const ChildEnvironment environment{
      {{"LC_ALL", "C"}, {"QUILLET_PASSWORD", std::nullopt}, {"LD_LIBRARY_PATH", QUILLET_BIN_DIR}}};

  ChildResult run = RunChild(program, arguments, environment, "x");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].mechanism, "OAUTHBEARER");
  EXPECT_EQ(letters[0].login, "user@example.ru");
  // One refresh exchange at the authorization server produced the access token.
  EXPECT_EQ(oauth.Count("refresh"), 1);

  // A revoked sign-in is an error and is forgotten; nothing is sent. Under a
  // Russian locale its sentence stands above the exact text.
  ASSERT_TRUE(oauth.Control("revoke"));
  run = RunChild(program, arguments,
                 ChildEnvironment{{{"LC_ALL", "ru_RU.UTF-8"},
                                   {"QUILLET_PASSWORD", std::nullopt},
                                   {"LD_LIBRARY_PATH", QUILLET_BIN_DIR}}},
                 "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "Сервер входа больше не принимает сохранённый вход в эту учётную запись: вход отозван "
            "или устарел. Нажмите «Отправить письмо» ещё раз и войдите в браузере заново; письмо "
            "не отправлено.\n"
            "The OAuth server no longer accepts the stored sign-in (invalid_grant).\n");
  // No RefreshToken=rt- line remains in the settings file.
  EXPECT_EQ(folder.Read("Quillet.ini").find("RefreshToken=rt-"), std::string::npos);
  // Asking for a second letter still finds one: the run with the revoked sign-in sent nothing.
  EXPECT_EQ(server.Letters(2, std::chrono::milliseconds(300)).size(), 1u);
}

// libcurl is opened at the refresh; one that cannot serve is the sign-in's
// error, with the library's reason, and nothing is sent.
TEST(QuilletSendOAuth, ALibcurlThatCannotServeFailsTheRefreshWithItsReason) {
  AiosmtpdServer server;
  TempFolder folder;
  const std::string program = folder.File("quillet-send");
  std::filesystem::copy_file(kProgram, program);
  // A stored sign-in whose token endpoint is an https URL, so the refresh needs libcurl.
  folder.Write("Quillet.ini",
               "[OAUTH:127.0.0.1]\nAuthorizationEndpoint=https://127.0.0.1:9/authorize\n"
               "TokenEndpoint=https://127.0.0.1:9/token\nScope=smtp\nClientId=quillet\n"
               "Account=user@example.ru\nRefreshToken=rt-1\n");
  const ChildEnvironment environment{
      {{"LC_ALL", "C"},
       {"QUILLET_PASSWORD", std::nullopt},
       {"LD_LIBRARY_PATH", std::string(QUILLET_HOLLOW_CURL_DIR) + ":" + QUILLET_BIN_DIR}}};
  const ChildResult run = RunChild(program,
                                   {"--server", "127.0.0.1", "--port", std::to_string(server.Port()), "--login",
                                    "user@example.ru", "--from", "a@example.ru", "--to", "b@example.ru"},
                                   environment, "x");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("https://127.0.0.1:9/token cannot be reached: libcurl.so.4 lacks curl_global_init"), std::string::npos)
      << run.err;
  // No letter arrived within 300 ms.
  EXPECT_TRUE(server.Letters(1, std::chrono::milliseconds(300)).empty());
}

TEST(QuilletSendOAuth, TheCommandNeedsTheAccountName) {
  std::vector<std::string> arguments = Arguments(25, "echo good-token");
  // This relies on --login and its value standing at indices 4 and 5 in Arguments.
  arguments.erase(arguments.begin() + 4, arguments.begin() + 6);  // --login and its value
  const ChildResult run = RunChild(kProgram, arguments, Environment(), "x");
  // Exit 2, the code for a usage mistake.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("quillet-send: --oauth2-token-command needs --login", 0), 0u) << run.err;
}

}  // namespace
}  // namespace quillet
