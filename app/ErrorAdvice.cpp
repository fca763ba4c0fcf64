/*
 * Turns a caught exception into one advisory sentence by trying an ordered table of matchers,
 * built once, against it. Each matcher casts the exception to a failure type and, for socket,
 * reply and OAuth failures, also compares the number, command or reason it carries. On a match it
 * gives its sentence, otherwise an empty string. ErrorAdvice takes the first sentence found for
 * the exception itself and, when there is none, repeats the search on the exception it nests, one
 * level at a time. RussianMessagesWanted reads the locale variables apart from the table.
 */
#include "app/ErrorAdvice.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "app/letter/Attachment.h"
#include "app/oauth/OAuthErrors.h"
#include "platform/Errors.h"
#include "smtp/OAuthSasl.h"
#include "smtp/SizeExtension.h"

namespace quillet {
namespace {

// One row of the table: the sentence for the failures it knows, empty for
// any other.
using AdviceRule = std::function<std::string(const std::exception&)>;

// Matches through dynamic_cast, so a failure of any class derived from Failure gets the same
// sentence as Failure itself.
template <class Failure>
AdviceRule ForType(std::string sentence) {
  // The sentence is moved into the closure, so each rule owns its text for the life of the table
  // and returns a copy on every match.
  return [sentence = std::move(sentence)](const std::exception& error) {
    // dynamic_cast of a pointer yields nullptr rather than throwing when the dynamic type does not
    // match.
    return dynamic_cast<const Failure*>(&error) != nullptr ? sentence : std::string();
  };
}

// Matches an EQlSocketError whose SocketErrorNumber equals any of the given numbers; any other
// failure, socket or not, gets an empty string.
AdviceRule ForSocketErrors(std::initializer_list<int32_t> numbers, std::string sentence) {
  // The numbers are copied into a vector because the array behind an initializer_list does not
  // outlive the call that builds the rule, while the closure is called long after.
  return [numbers = std::vector<int32_t>(numbers),
          sentence = std::move(sentence)](const std::exception& error) {
    const auto* socket = dynamic_cast<const EQlSocketError*>(&error);
    if (socket == nullptr) return std::string();
    // A linear scan over the short list: with {10053, 10054} an error number 10054 matches on the
    // second comparison.
    for (const int32_t number : numbers) {
      if (socket->SocketErrorNumber() == number) return sentence;
    }
    return std::string();
  };
}

// A reply of the server that refused the named command. A 4xx reply is a
// refusal for now (RFC 5321 section 4.2.1) and asks for a later try, a 5xx
// reply for the typed value to be checked; any other reply (a server not
// speaking SMTP) is no refusal of the value.
AdviceRule ForRefusedCommand(std::string command, std::string permanent, std::string temporary) {
  return [command = std::move(command), permanent = std::move(permanent),
          temporary = std::move(temporary)](const std::exception& error) {
    const auto* reply = dynamic_cast<const EQlProtocolReplyError*>(&error);
    // Both the type and the refused command must match, and the comparison is exact, so a reply
    // refusing MAIL never reaches the RCPT or AUTH sentences.
    if (reply == nullptr || reply->RefusedCommand() != command) return std::string();
    const int32_t code = reply->ErrorReplyCode();
    // For example 454 gives the temporary sentence, 535 the permanent one, and 250 or 600 an empty
    // string, which lets the search go on to later rows.
    if (code >= 400 && code < 500) return temporary;
    return code >= 500 && code < 600 ? permanent : std::string();
  };
}

// Matches only an EQlOAuthError whose Reason equals the given one; an OAuth failure whose reason
// has no row falls through to the rows after the OAuth block.
AdviceRule ForOAuthFailure(OAuthFailure reason, std::string sentence) {
  return [reason, sentence = std::move(sentence)](const std::exception& error) {
    const auto* failure = dynamic_cast<const EQlOAuthError*>(&error);
    return failure != nullptr && failure->Reason() == reason ? sentence : std::string();
  };
}

// Matches any EQlProtocolReplyError with exactly this code, whatever command it refused. In the
// table it stands after the AUTH row and before the MAIL and RCPT rows, so an AUTH reply 530 gets
// the AUTH sentence while a MAIL or RCPT reply 530 gets this one.
AdviceRule ForReplyCode(int32_t code, std::string sentence) {
  return [code, sentence = std::move(sentence)](const std::exception& error) {
    const auto* reply = dynamic_cast<const EQlProtocolReplyError*>(&error);
    return reply != nullptr && reply->ErrorReplyCode() == code ? sentence : std::string();
  };
}

// The rows are tried in order and the first sentence found is the advice, so
// a narrower kind stands before a wider one it belongs to.
const std::vector<AdviceRule>& AdviceRules() {
  // A function-local static: built on the first call only, with the language guarding that first
  // initialisation against concurrent callers. The rules hold no per-call state, so every later
  // call shares the same vector.
  static const std::vector<AdviceRule> rules = {
      ForType<EQlDeliveryUncertain>(
          "Связь с сервером прервалась, когда письмо было уже передано: сервер мог его принять, "
          "поэтому проверьте, дошло ли оно, прежде чем отправлять его снова."),
      ForType<EQlPlainPasswordRefused>(
          "Пароль не отправлен, потому что сервер не предлагает шифрования: выберите порт или "
          "сервер с шифрованием (обычно 465 или 587)."),
      ForType<EQlTLSCertificateError>(
          "Сертификат сервера не прошёл проверку: убедитесь, что имя сервера введено точно "
          "так, как его даёт почтовая служба, и что часы компьютера идут верно."),
      ForType<EQlTLSError>(
          "Не удалось установить защищённое соединение с сервером: проверьте номер порта "
          "(465 — сразу с шифрованием, 25 и 587 — с командой STARTTLS)."),
      ForRefusedCommand("STARTTLS",
                        "Сервер не включил шифрование: выберите порт 465, где соединение "
                        "шифруется сразу, или другой сервер.",
                        "Сервер сейчас не может включить шифрование: попробуйте позже."),
      ForType<EConvertError>("Порт должен быть числом от 1 до 65535: исправьте поле «Порт»."),
      ForType<EQlInvalidPort>("Порт должен быть числом от 1 до 65535: исправьте поле «Порт»."),
      ForSocketErrors({11001, 11002, 11003, 11004},
                      "Сервер с таким именем не найден: проверьте имя сервера и подключение к "
                      "интернету."),
      ForSocketErrors({10061},
                      "Сервер отказался от соединения: проверьте имя сервера и номер порта "
                      "(обычно 25, 465 или 587)."),
      ForType<EQlConnectTimeout>(
          "Сервер не ответил на попытку соединения: проверьте имя сервера, номер порта и "
          "подключение к интернету."),
      ForSocketErrors({10060},
                      "Сервер не ответил вовремя: проверьте имя сервера, номер порта и "
                      "подключение к интернету."),
      ForType<EQlReadTimeout>(
          "Сервер не ответил вовремя: попробуйте отправить письмо позже."),
      ForSocketErrors({10050, 10051, 10064, 10065},
                      "Сервер недоступен по сети: проверьте подключение к интернету."),
      ForSocketErrors({10053, 10054},
                      "Сервер разорвал соединение: попробуйте отправить письмо позже."),
      ForType<EQlConnClosedGracefully>(
          "Сервер закрыл соединение: попробуйте отправить письмо позже."),
      // Before the AUTH row: a refused token is no wrong password.
      ForType<EQlOAuthRefused>(
          "Сервер не принял ключ входа OAuth: войдите в учётную запись заново и отправьте "
          "письмо снова."),
      ForType<EQlOAuthNotOffered>(
          "Сервер не поддерживает вход через OAuth: введите пароль (например, пароль "
          "приложения) или выберите другой сервер."),
      ForOAuthFailure(OAuthFailure::unsafeEndpoint,
                      "Адрес сервера входа должен начинаться с https:// (без шифрования токены "
                      "может прочитать любой в сети): исправьте адрес в Quillet.ini."),
      ForOAuthFailure(OAuthFailure::noToken,
                      "Сервер входа не выдал токен: проверьте настройки OAuth этого сервера в "
                      "Quillet.ini и отправьте письмо ещё раз, чтобы войти заново."),
      ForOAuthFailure(OAuthFailure::foreignAnswer,
                      "Ответ браузера не относится к этому входу, и код входа отвергнут: "
                      "закройте старые вкладки входа и нажмите «Отправить письмо» ещё раз."),
      ForOAuthFailure(OAuthFailure::denied,
                      "Вход отменён: в браузере не дано разрешение отправлять почту от имени этой "
                      "учётной записи. Нажмите «Отправить письмо» ещё раз и разрешите доступ, или "
                      "введите пароль."),
      ForOAuthFailure(OAuthFailure::refusedInBrowser,
                      "Сервер входа отказал: проверьте настройки OAuth в Quillet.ini и войдите ещё "
                      "раз."),
      ForOAuthFailure(OAuthFailure::noCode,
                      "Сервер входа вернул браузер без кода входа: нажмите «Отправить письмо» ещё "
                      "раз."),
      ForOAuthFailure(OAuthFailure::accountUnnamed,
                      "Сервер входа не сообщил, в какую учётную запись выполнен вход, поэтому "
                      "письмо не отправлено и вход не сохранён. Добавьте в ключ Scope настроек "
                      "OAuth этого сервера в Quillet.ini слова openid email и отправьте письмо ещё "
                      "раз."),
      ForOAuthFailure(OAuthFailure::wrongAccount,
                      "В браузере выполнен вход не в ту учётную запись, что указана в поле "
                      "«Логин»: письмо не отправлено и вход не сохранён. Если входили не вы, "
                      "закройте вкладки входа; иначе нажмите «Отправить письмо» ещё раз и войдите "
                      "в учётную запись из поля «Логин»."),
      ForOAuthFailure(OAuthFailure::signInAgain,
                      "Сервер входа больше не принимает сохранённый вход в эту учётную запись: "
                      "вход отозван или устарел. Нажмите «Отправить письмо» ещё раз и войдите в "
                      "браузере заново; письмо не отправлено."),
      ForOAuthFailure(OAuthFailure::timedOut,
                      "Вход через браузер не завершён за отведённое время: нажмите «Отправить "
                      "письмо» ещё раз и завершите вход в открывшейся вкладке браузера."),
      ForOAuthFailure(OAuthFailure::noRedirectPort,
                      "Quillet не смог открыть порт на 127.0.0.1 для ответа браузера: отправьте "
                      "письмо ещё раз."),
      ForOAuthFailure(OAuthFailure::noBrowser,
                      "Браузер для входа не открылся: установите xdg-utils и браузер, затем "
                      "отправьте письмо ещё раз."),
      ForOAuthFailure(OAuthFailure::unreachable,
                      "Сервер входа недоступен: проверьте подключение к сети и отправьте письмо "
                      "ещё раз."),
      ForOAuthFailure(OAuthFailure::noBuiltInClient,
                      "Этот сервер принимает только вход через OAuth 2.0, а в этой сборке Quillet "
                      "нет идентификатора клиента OAuth для него: зарегистрируйте клиент и "
                      "впишите его в Quillet.ini, ключ ClientId, — как это сделать, сказано в "
                      "README, раздел «Gmail and Outlook (OAuth 2.0)»."),
      ForOAuthFailure(OAuthFailure::noGoogleClient,
                      "Этот сервер принимает только вход через OAuth 2.0, а в этой сборке Quillet "
                      "нет идентификатора клиента OAuth для него: зарегистрируйте клиент и "
                      "впишите его в Quillet.ini, ключ ClientId, — как это сделать, сказано в "
                      "README, раздел «Gmail and Outlook (OAuth 2.0)». Или введите пароль "
                      "приложения Google в поле пароля."),
      ForOAuthFailure(OAuthFailure::noClientSetting,
                      "В настройках OAuth этого сервера в Quillet.ini не задан ключ ClientId — "
                      "идентификатор клиента OAuth: впишите его (см. README) и отправьте письмо "
                      "ещё раз."),
      ForType<EQlTokenCommandError>(
          "Команда, выдающая ключ входа OAuth, не сработала: проверьте её (в Quillet.ini или в "
          "параметре --oauth2-token-command)."),
      ForRefusedCommand("AUTH",
                        "Сервер не принял логин или пароль: проверьте их и попробуйте снова.",
                        "Сервер сейчас не может проверить логин и пароль: попробуйте позже."),
      // RFC 4954 section 6: 530 asks for a login before the command.
      ForReplyCode(530, "Сервер требует входа: введите логин и пароль."),
      ForRefusedCommand("MAIL",
                        "Сервер не принял адрес отправителя: проверьте поле «От кого» (многие "
                        "серверы принимают только адрес, под которым выполнен вход).",
                        "Сервер временно не принимает письма от этого отправителя: попробуйте "
                        "позже."),
      ForRefusedCommand("RCPT",
                        "Сервер не принял адрес получателя: проверьте поле «Кому».",
                        "Сервер временно не принимает письма для этого получателя: попробуйте "
                        "позже."),
      ForType<EQlMessageTooLarge>(
          "Письмо больше, чем принимает сервер: уберите часть вложений или отправьте их "
          "несколькими письмами."),
      // Before the row of a file that could not be sent: nothing was being sent.
      ForType<EQlAttachRefused>(
          "Файл не удалось вложить: вложить можно только существующий файл, доступный для "
          "чтения, — не папку, не устройство и не канал."),
      ForType<EQlAttachmentError>(
          "Вложенный файл не удалось отправить: проверьте, что он есть, что его можно "
          "прочитать и что он не меняется во время отправки."),
      ForType<EQlEmailParseError>(
          "Адрес записан неверно: проверьте поля «От кого» и «Кому»."),
      ForType<EFOpenError>(
          "Файл не удалось прочитать: проверьте, что он есть и что у вас есть право его читать."),
      ForType<EFCreateError>(
          "Файл не удалось записать: проверьте право записи в его папку и свободное место на "
          "диске."),
      ForType<EIniFileException>(
          "Файл не удалось записать: проверьте право записи в его папку и свободное место на "
          "диске."),
      // Any other failure of a file's stream.
      ForType<EStreamError>(
          "С файлом не удалось работать: проверьте, что он есть, право доступа к нему и "
          "свободное место на диске."),
  };
  // Returned by reference, so no call copies the rows or their sentences.
  return rules;
}

// Looks only at the exception itself, never at one it nests; the unwrapping is left to
// ErrorAdvice.
std::string OwnAdvice(const std::exception& error) {
  for (const AdviceRule& rule : AdviceRules()) {
    // An empty string is how a rule says it does not match, so a row with an empty sentence could
    // never be chosen.
    if (std::string sentence = rule(error); !sentence.empty()) return sentence;
  }
  // No row matched.
  return {};
}

// getenv gives null for a variable that is not set. An empty value counts the same way, so it does
// not stop the search at that variable.
bool SetAndNotEmpty(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string ErrorAdvice(const std::exception& error) {
  // Own sentence first, so a wrapper with a row of its own is never judged by what it carries.
  if (std::string sentence = OwnAdvice(error); !sentence.empty()) return sentence;
  // std::nested_exception is a separate base, added for example by std::throw_with_nested, so a
  // cross-cast through dynamic_cast finds it on any exception class that also derives from it.
  const auto* carrier = dynamic_cast<const std::nested_exception*>(&error);
  // rethrow_nested calls std::terminate when nested_ptr is null, so a carrier with nothing inside
  // ends here with no advice.
  if (carrier == nullptr || !carrier->nested_ptr()) return {};
  try {
    // Rethrowing is the only way to reach the typed object behind the stored exception_ptr.
    carrier->rethrow_nested();
  } catch (const std::exception& inner) {
    // The recursion goes one level deeper per nesting. It ends at the first level with a sentence,
    // or at a failure that carries nothing.
    return ErrorAdvice(inner);
  } catch (...) {
  }
  // Reached when the nested exception does not derive from std::exception.
  return {};
}

bool RussianMessagesWanted(const char* lcAll, const char* lcMessages, const char* lang) {
  // The three are tried in this order, and the first that is set and not empty decides alone.
  // LC_ALL "", LC_MESSAGES "ru_RU.UTF-8" and LANG "en_US" give true, while LC_ALL "C" gives false
  // whatever LANG says.
  for (const char* value : {lcAll, lcMessages, lang}) {
    // The prefix check is case-sensitive, so a value beginning with "RU" does not count as
    // Russian.
    if (SetAndNotEmpty(value)) return std::string_view(value).starts_with("ru");
  }
  // None of the three is set and not empty: no Russian.
  return false;
}

bool RussianMessagesWanted() {
  // Each variable is read at the time of the call, so a change to the environment shows in the
  // next call.
  return RussianMessagesWanted(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                               std::getenv("LANG"));
}

}  // namespace quillet
