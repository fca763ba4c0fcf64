// The Russian sentence put above an error's exact text: each failure a user
// meets gets the sentence for what happened, raised as the system raises it,
// while the exact text under it stays as it was.

#include "app/ErrorAdvice.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

#include "app/ErrorText.h"
#include "app/letter/Attachment.h"
#include "app/oauth/OAuthErrors.h"
#include "app/oauth/OAuthProvider.h"
#include "app/oauth/SignedInAccount.h"
#include "net/Component.h"
#include "net/Stack.h"
#include "platform/Errors.h"
#include "platform/TextUtils.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SizeExtension.h"

namespace quillet {
namespace {

// Sentences shared by several cases: the port sentence covers both a non-numeric and an
// out-of-range port, and the unwritable-file sentence covers both a file that cannot be created
// and a settings file that cannot be written, so the same sentence must come from different
// exception types.
const std::string kPort = "Порт должен быть числом от 1 до 65535: исправьте поле «Порт».";
const std::string kLoginRefused =
    "Сервер не принял логин или пароль: проверьте их и попробуйте снова.";
const std::string kFileUnreadable =
    "Файл не удалось прочитать: проверьте, что он есть и что у вас есть право его читать.";
const std::string kFileUnwritable =
    "Файл не удалось записать: проверьте право записи в его папку и свободное место на диске.";
// The plain-password sentence is expected both for the bare refusal and for the refusal nested
// inside the window's message, so both cases share one string.
const std::string kPlainPassword =
    "Пароль не отправлен, потому что сервер не предлагает шифрования: выберите порт или "
    "сервер с шифрованием (обычно 465 или 587).";

// Builds a provider with the given name and built-in flag whose two empty string fields leave it
// without a client, so RequireClientId raises. The flag picks the wording: the built-in cases
// point to the README, and the Google one also offers an app password, while the non-built-in case
// names the missing ClientId key in the settings.
OAuthProvider ProviderWithoutClient(std::string name, bool builtIn) {
  return {std::move(name), "https://a.example/", "https://t.example/", "smtp", "", "", builtIn};
}

// One row of the parameterised test: a name, a callable that must throw, the advice sentence
// expected from ErrorAdvice, and the text expected from ErrorBoxText.
struct AdviceCase {
  // Used both by PrintTo and as the generated test name, so each name must be unique and use only
  // letters, digits and underscores.
  const char* name;
  // Every case must throw; a callable that returns reaches FAIL in the test body.
  std::function<void()> raise;
  std::string advice;  // empty: none
  std::string shown;   // the exact text of the box
};

// Lets gtest print a failing parameter as its case name instead of a byte dump of the struct.
void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

class ErrorAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

// Checks the advice sentence and the exact shown text for one raised failure.
TEST_P(ErrorAdviceTest, GivesTheSentenceAndKeepsTheExactText) {
  try {
    // The exception is caught by type below: the library Exception is read through Message(), and
    // any other std::exception through what().
    GetParam().raise();
    FAIL() << "nothing raised";
  } catch (const Exception& error) {
    EXPECT_EQ(ErrorAdvice(error), GetParam().advice);
    // The expectations show how ErrorBoxText treats text: one ending in a letter gains a full stop
    // ("bad" becomes "bad."), while one ending in CR LF, a closing parenthesis or a full stop is
    // kept as it is.
    EXPECT_EQ(ErrorBoxText(error.Message()), GetParam().shown);
  } catch (const std::exception& error) {
    EXPECT_EQ(ErrorAdvice(error), GetParam().advice);
    EXPECT_EQ(ErrorBoxText(error.what()), GetParam().shown);
  }
}

// The socket error as the socket stack raises it; the stack runs while a
// network component lives.
void SocketFailure(int32_t number) {
  // Kept alive only for the call below; it is destroyed while the raised error unwinds, after the
  // stack has already built it.
  const TQlComponent component;
  // Raises the error as the stack formats it: for 10061 the expected text is "Socket Error #
  // 10061" then CR LF then "Connection refused.".
  SocketStack().RaiseSocketFailure(number);
}

// Throws a refused reply as the reply reader does, with its code, server text and command word.
// ErrorAdvice is expected to choose by both code and command: 454 gives one sentence at AUTH and
// another at STARTTLS, 530 and 553 at MAIL differ, and 550 at RCPT is the recipient case.
void Reply(int32_t code, const char* text, const char* command) {
  // Code 0 stands for the reader's own "Reply too long" refusal. That case, like 554 at ".",
  // expects an empty advice string.
  throw EQlProtocolReplyError(code, text, command);
}

// Each row becomes its own test; the lambda at the end names each test after AdviceCase::name.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorAdviceTest,
    ::testing::Values(
        AdviceCase{"ConnectionRefused", [] { SocketFailure(10061); },
                   "Сервер отказался от соединения: проверьте имя сервера и номер порта "
                   "(обычно 25, 465 или 587).",
                   "Socket Error # 10061\r\nConnection refused."},
        AdviceCase{"HostNotFound", [] { SocketFailure(11001); },
                   "Сервер с таким именем не найден: проверьте имя сервера и подключение к "
                   "интернету.",
                   "Socket Error # 11001\r\nHost not found."},
        AdviceCase{"ConnectTimedOut", [] { throw EQlConnectTimeout(); },
                   "Сервер не ответил на попытку соединения: проверьте имя сервера, номер "
                   "порта и подключение к интернету.",
                   "Connect timed out."},
        AdviceCase{"ReadTimedOut", [] { throw EQlReadTimeout(); },
                   "Сервер не ответил вовремя: попробуйте отправить письмо позже.",
                   "Read Timeout."},
        AdviceCase{"PortNoNumber", [] { StrToInt("abc"); }, kPort,
                   "'abc' is not a valid integer value."},
        AdviceCase{"PortOutOfRange", [] { throw EQlInvalidPort(70000); }, kPort,
                   "Port 70000 is not a TCP port: use 1 to 65535."},
        AdviceCase{"LoginRefused",
                   [] { Reply(535, "5.7.8 Authentication credentials invalid\r\n", "AUTH"); },
                   kLoginRefused, "5.7.8 Authentication credentials invalid\r\n"},
        AdviceCase{"LoginNotCheckedNow", [] { Reply(454, "4.7.0 Try later", "AUTH"); },
                   "Сервер сейчас не может проверить логин и пароль: попробуйте позже.",
                   "4.7.0 Try later."},
        AdviceCase{"LoginNeededBeforeTheSender",
                   [] { Reply(530, "5.7.0 Authentication required", "MAIL"); },
                   "Сервер требует входа: введите логин и пароль.",
                   "5.7.0 Authentication required."},
        AdviceCase{"SenderRefused",
                   [] { Reply(553, "Sender <a@x.example> refused: 553 not yours", "MAIL"); },
                   "Сервер не принял адрес отправителя: проверьте поле «От кого» (многие "
                   "серверы принимают только адрес, под которым выполнен вход).",
                   "Sender <a@x.example> refused: 553 not yours."},
        // The same code as a refused recipient: only the command tells them apart.
        AdviceCase{"RecipientRefused", [] { Reply(550, "Unrouteable address", "RCPT"); },
                   "Сервер не принял адрес получателя: проверьте поле «Кому».",
                   "Unrouteable address."},
        AdviceCase{"RecipientPutOff", [] { Reply(450, "Mailbox busy", "RCPT"); },
                   "Сервер временно не принимает письма для этого получателя: попробуйте "
                   "позже.",
                   "Mailbox busy."},
        AdviceCase{"RecipientAnsweredByNoSmtp", [] { Reply(0, "Reply too long", "RCPT"); }, "",
                   "Reply too long."},
        AdviceCase{"LetterRefused", [] { Reply(554, "Spam", "."); }, "", "Spam."},
        AdviceCase{"UntrustedCertificate",
                   [] {
                     // A certificate failure is its own type and gets the sentence about the
                     // server name and the clock. The general TLS error below gets the port
                     // sentence instead, though both texts begin "TLS:".
                     throw EQlTLSCertificateError(
                         "TLS: certificate verify failed (unable to get local issuer certificate)");
                   },
                   "Сертификат сервера не прошёл проверку: убедитесь, что имя сервера введено "
                   "точно так, как его даёт почтовая служба, и что часы компьютера идут верно.",
                   "TLS: certificate verify failed (unable to get local issuer certificate)"},
        AdviceCase{"NoTlsOnThisPort",
                   [] {
                     // Text ending in a closing parenthesis is expected unchanged, without an
                     // added full stop.
                     throw EQlTLSError(
                         "TLS: the server does not speak TLS on this port (wrong version number)");
                   },
                   "Не удалось установить защищённое соединение с сервером: проверьте номер "
                   "порта (465 — сразу с шифрованием, 25 и 587 — с командой STARTTLS).",
                   "TLS: the server does not speak TLS on this port (wrong version number)"},
        AdviceCase{"EncryptionPutOff", [] { Reply(454, "TLS not available", "STARTTLS"); },
                   "Сервер сейчас не может включить шифрование: попробуйте позже.",
                   "TLS not available."},
        AdviceCase{"PlainPasswordRefused", [] { throw EQlPlainPasswordRefused(); },
                   kPlainPassword,
                   "The server offered no encryption (STARTTLS), so the password was not sent: "
                   "over an unencrypted connection anyone on the way could read it."},
        // The window adds where to allow the password, keeping the refusal inside.
        AdviceCase{"PlainPasswordRefusedWithTheWindowsHint",
                   [] {
                     // Builds the nested failure the window raises: the refusal is caught and
                     // rethrown inside a plain EQlException carrying the window's hint.
                     try {
                       throw EQlPlainPasswordRefused();
                     } catch (const EQlPlainPasswordRefused&) {
                       // std::throw_with_nested throws a type derived from both EQlException and
                       // std::nested_exception. The expected advice is still the plain-password
                       // sentence, while the shown text is the outer message alone, so ErrorAdvice
                       // must look at the nested refusal.
                       std::throw_with_nested(EQlException("refused\r\nset the key."));
                     }
                   },
                   kPlainPassword, "refused\r\nset the key."},
        // Not the read time-out it wraps: the letter may be delivered.
        AdviceCase{"DeliveryUncertain", [] { throw EQlDeliveryUncertain("Read Timeout"); },
                   "Связь с сервером прервалась, когда письмо было уже передано: сервер мог "
                   "его принять, поэтому проверьте, дошло ли оно, прежде чем отправлять его "
                   "снова.",
                   "Read Timeout\r\nThe server may already have accepted the letter: check "
                   "before sending it again."},
        AdviceCase{"FileUnreadable",
                   [] { throw EFOpenError("Cannot open file \"/w/To.txt\". Permission denied"); },
                   kFileUnreadable, "Cannot open file \"/w/To.txt\". Permission denied."},
        AdviceCase{"FileUncreatable",
                   [] { throw EFCreateError("Cannot create file \"/w/To.txt\". Is a directory"); },
                   kFileUnwritable, "Cannot create file \"/w/To.txt\". Is a directory."},
        AdviceCase{"SettingsUnwritable",
                   [] { throw EIniFileException("Unable to write to /p/Quillet.ini"); },
                   kFileUnwritable, "Unable to write to /p/Quillet.ini."},
        AdviceCase{"OtherFileFailure", [] { throw EStreamError("Stream read error"); },
                   "С файлом не удалось работать: проверьте, что он есть, право доступа к нему "
                   "и свободное место на диске.",
                   "Stream read error."},
        // A refused token comes at AUTH too, but no password is wrong.
        AdviceCase{"TokenRefused",
                   [] { throw EQlOAuthRefused(535, "invalid_token\r\n", "AUTH"); },
                   "Сервер не принял ключ входа OAuth: войдите в учётную запись заново и "
                   "отправьте письмо снова.",
                   "invalid_token\r\n"},
        AdviceCase{"TokenCommandFailed",
                   [] { throw EQlTokenCommandError("The token command ended with status 1"); },
                   "Команда, выдающая ключ входа OAuth, не сработала: проверьте её (в "
                   "Quillet.ini или в параметре --oauth2-token-command).",
                   "The token command ended with status 1."},
        // Each way a sign-in fails has its sentence; the details stay in the text.
        AdviceCase{"OAuthEndpointNotHttps",
                   [] { RequireSafeEndpoint("http://example.com/token"); },
                   "Адрес сервера входа должен начинаться с https:// (без шифрования токены "
                   "может прочитать любой в сети): исправьте адрес в Quillet.ini.",
                   "The OAuth server address \"http://example.com/token\" is not https:// (plain "
                   "http:// is taken only to this computer)."},
        AdviceCase{"OAuthNoToken",
                   [] {
                     // A code-grant answer with HTTP 401 and a JSON error body: the shown text
                     // carries the status, the error code and its description.
                     ReadTokenAnswer(TokenGrant::authorizationCode, 401,
                                     R"({"error":"invalid_client","error_description":"no app"})");
                   },
                   "Сервер входа не выдал токен: проверьте настройки OAuth этого сервера в "
                   "Quillet.ini и отправьте письмо ещё раз, чтобы войти заново.",
                   "The OAuth server gave no access token (HTTP 401, invalid_client: no app)."},
        AdviceCase{"OAuthSignInAgain",
                   [] {
                     // A refresh grant refused with invalid_grant gets the sign-in-again sentence,
                     // not the no-token one above, so the grant kind steers the advice.
                     ReadTokenAnswer(TokenGrant::refreshToken, 400, R"({"error":"invalid_grant"})");
                   },
                   "Сервер входа больше не принимает сохранённый вход в эту учётную запись: вход "
                   "отозван или устарел. Нажмите «Отправить письмо» ещё раз и войдите в браузере "
                   "заново; письмо не отправлено.",
                   "The OAuth server no longer accepts the stored sign-in (invalid_grant)."},
        AdviceCase{"OAuthForeignAnswer", [] { CodeFromRedirect("code=c&state=old", "new"); },
                   "Ответ браузера не относится к этому входу, и код входа отвергнут: закройте "
                   "старые вкладки входа и нажмите «Отправить письмо» ещё раз.",
                   "The browser's answer belongs to another sign-in: its state does not match, "
                   "and its code was rejected."},
        AdviceCase{"OAuthDenied", [] { CodeFromRedirect("error=access_denied&state=s", "s"); },
                   "Вход отменён: в браузере не дано разрешение отправлять почту от имени этой "
                   "учётной записи. Нажмите «Отправить письмо» ещё раз и разрешите доступ, или "
                   "введите пароль.",
                   "The access was not allowed in the browser (access_denied)."},
        AdviceCase{"OAuthRefusedInBrowser",
                   [] {
                     // The plus in the query's error_description is shown as a space ("no smtp"),
                     // so the redirect parameters are form-decoded before the message is built.
                     CodeFromRedirect("error=invalid_scope&error_description=no+smtp&state=s", "s");
                   },
                   "Сервер входа отказал: проверьте настройки OAuth в Quillet.ini и войдите ещё "
                   "раз.",
                   "The OAuth server refused the sign-in: invalid_scope: no smtp."},
        AdviceCase{"OAuthNoCode", [] { CodeFromRedirect("state=s", "s"); },
                   "Сервер входа вернул браузер без кода входа: нажмите «Отправить письмо» ещё "
                   "раз.",
                   "The OAuth server sent the browser back without a code."},
        AdviceCase{"OAuthAccountUnnamed",
                   [] { RequireSignedInAccount(TokenAnswer{}, "anna@example.org"); },
                   "Сервер входа не сообщил, в какую учётную запись выполнен вход, поэтому письмо "
                   "не отправлено и вход не сохранён. Добавьте в ключ Scope настроек OAuth этого "
                   "сервера в Quillet.ini слова openid email и отправьте письмо ещё раз.",
                   "The OAuth server's answer does not name the account that signed in (no ID "
                   "token with an email or a user name)."},
        AdviceCase{"OAuthWrongAccount",
                   [] {
                     // The shown text is passed through unchanged apart from the full stop added
                     // at its end.
                     throw EQlOAuthWrongAccount(
                         "The browser signed in to the account b@x.org, and the login is empty");
                   },
                   "В браузере выполнен вход не в ту учётную запись, что указана в поле «Логин»: "
                   "письмо не отправлено и вход не сохранён. Если входили не вы, закройте вкладки "
                   "входа; иначе нажмите «Отправить письмо» ещё раз и войдите в учётную запись из "
                   "поля «Логин».",
                   "The browser signed in to the account b@x.org, and the login is empty."},
        AdviceCase{"OAuthTimedOut",
                   [] { throw EQlOAuthSignInFailed(OAuthFailure::timedOut, "Too late"); },
                   "Вход через браузер не завершён за отведённое время: нажмите «Отправить "
                   "письмо» ещё раз и завершите вход в открывшейся вкладке браузера.",
                   "Too late."},
        AdviceCase{"OAuthNoRedirectPort",
                   [] { throw EQlOAuthSignInFailed(OAuthFailure::noRedirectPort, "No port"); },
                   "Quillet не смог открыть порт на 127.0.0.1 для ответа браузера: отправьте "
                   "письмо ещё раз.",
                   "No port."},
        AdviceCase{"OAuthNoBrowser",
                   [] { throw EQlOAuthSignInFailed(OAuthFailure::noBrowser, "No browser"); },
                   "Браузер для входа не открылся: установите xdg-utils и браузер, затем "
                   "отправьте письмо ещё раз.",
                   "No browser."},
        AdviceCase{"OAuthUnreachable",
                   [] {
                     // The OAuthFailure kind, not the message, selects the sentence; the message
                     // here also names the host and the socket text.
                     throw EQlOAuthSignInFailed(
                         OAuthFailure::unreachable,
                         "The OAuth server login.example.org cannot be reached: Host not found");
                   },
                   "Сервер входа недоступен: проверьте подключение к сети и отправьте письмо ещё "
                   "раз.",
                   "The OAuth server login.example.org cannot be reached: Host not found."},
        AdviceCase{"OAuthNoGoogleClient",
                   [] { RequireClientId(ProviderWithoutClient("Google", true), "smtp.gmail.com"); },
                   "Этот сервер принимает только вход через OAuth 2.0, а в этой сборке Quillet "
                   "нет идентификатора клиента OAuth для него: зарегистрируйте клиент и впишите "
                   "его в Quillet.ini, ключ ClientId, — как это сделать, сказано в README, раздел "
                   "«Gmail and Outlook (OAuth 2.0)». Или введите пароль приложения Google в поле "
                   "пароля.",
                   "The server smtp.gmail.com (Google) takes OAuth 2.0 sign-in only, and this "
                   "build has no OAuth client ID for Google: set the key ClientId in the section "
                   "[OAUTH:smtp.gmail.com] of Quillet.ini."},
        // No app password to offer for another provider.
        AdviceCase{"OAuthNoBuiltInClient",
                   [] {
                     // A built-in provider other than Google gets the same sentence as Google's
                     // without the closing app-password clause.
                     RequireClientId(ProviderWithoutClient("Microsoft", true),
                                     "smtp.office365.com");
                   },
                   "Этот сервер принимает только вход через OAuth 2.0, а в этой сборке Quillet "
                   "нет идентификатора клиента OAuth для него: зарегистрируйте клиент и впишите "
                   "его в Quillet.ini, ключ ClientId, — как это сделать, сказано в README, раздел "
                   "«Gmail and Outlook (OAuth 2.0)».",
                   "The server smtp.office365.com (Microsoft) takes OAuth 2.0 sign-in only, and "
                   "this build has no OAuth client ID for Microsoft: set the key ClientId in the "
                   "section [OAUTH:smtp.office365.com] of Quillet.ini."},
        AdviceCase{"OAuthNoClientSetting",
                   [] {
                     // A provider not built in is told that its settings section lacks the
                     // ClientId key, and no README section is named.
                     RequireClientId(ProviderWithoutClient("Own", false), "mail.example.org");
                   },
                   "В настройках OAuth этого сервера в Quillet.ini не задан ключ ClientId — "
                   "идентификатор клиента OAuth: впишите его (см. README) и отправьте письмо ещё "
                   "раз.",
                   "The section [OAUTH:mail.example.org] of Quillet.ini has no key ClientId."},
        AdviceCase{"LetterTooLarge",
                   [] { throw EQlMessageTooLarge("The letter is 30.0 MB; the server takes 25.0 MB"); },
                   "Письмо больше, чем принимает сервер: уберите часть вложений или отправьте "
                   "их несколькими письмами.",
                   "The letter is 30.0 MB; the server takes 25.0 MB."},
        AdviceCase{"AttachmentChanged",
                   [] { throw EQlAttachmentError("The file /w/a.pdf changed while it was sent"); },
                   "Вложенный файл не удалось отправить: проверьте, что он есть, что его можно "
                   "прочитать и что он не меняется во время отправки.",
                   "The file /w/a.pdf changed while it was sent."},
        AdviceCase{"OwnMessageWithoutAdvice",
                   [] { throw EQlException("The mail client could not be started"); }, "",
                   "The mail client could not be started."},
        AdviceCase{"ForeignFailure", [] { throw std::runtime_error("bad"); }, "", "bad."}),
    [](const ::testing::TestParamInfo<AdviceCase>& info) { return std::string(info.param.name); });

// The three locale variables in the order they are passed; nullptr stands for a variable that is
// not set.
struct LocaleCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  // Whether Russian messages are expected.
  bool russian;
};

// The first variable with a non-empty value decides alone. A later Russian value is ignored once
// "C" or an English locale comes first, and nothing set means no Russian. The rows show that
// "ru_UA" and the bare word "russian" both count as Russian.
TEST(RussianMessagesWanted, TheFirstSetVariableDecides) {
  const LocaleCase cases[] = {
      {"ru_RU.UTF-8", nullptr, nullptr, true},
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {"", "ru_UA", "C", true},       // an empty variable counts as not set
      {"C", "ru_RU.UTF-8", "ru_RU.UTF-8", false},
      {nullptr, "en_US.UTF-8", "ru_RU.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "russian", true},
  };
  // The rows are checked in one test, so a failure is identified by the streamed values rather
  // than by a test name.
  for (const LocaleCase& c : cases) {
    // Prints "-" for an unset variable so a failing row can be told apart from one holding an
    // empty string.
    EXPECT_EQ(RussianMessagesWanted(c.lcAll, c.lcMessages, c.lang), c.russian)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace quillet
