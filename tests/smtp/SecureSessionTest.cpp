// Encrypted SMTP conversations: STARTTLS and TLS from the first byte against
// a real server (aiosmtpd) holding certificates of a test authority that the
// client trusts through SSL_CERT_FILE, and scripted servers for what a real
// one will not do.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Errors.h"
#include "smtp/SMTP.h"
#include "support/SendHelpers.h"
#include "support/AiosmtpdServer.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

namespace quillet {
namespace {

using testing::AiosmtpdOptions;
using testing::AiosmtpdServer;
using testing::AiosmtpdTls;
using testing::CertificateFiles;
using testing::ReceivedLetter;
using testing::ScopedEnvironment;
using testing::ScriptedServer;
using testing::SharedTestCertificates;
using testing::TestCertificates;

// "Привет, мир!" and "До свидания." in code page 1251.
const StringList kCyrillicBody = {"\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!",
                                  "\xC4\xEE \xF1\xE2\xE8\xE4\xE0\xED\xE8\xFF."};

// Collects one session's trace: the line-trace callback fills sent and received, and the status
// callback adds only status texts, in the order they were raised.
struct Conversation {
  StringList sent;      // lines the client wrote
  StringList received;  // lines the client read
  StringList statuses;

  // Tests whether a line starts with the prefix, since rfind from position 0 can only match there;
  // for example "AUTH" matches "AUTH LOGIN" but not a line that merely contains AUTH.
  bool SentAny(const std::string& prefix) const {
    return std::any_of(sent.begin(), sent.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  // Unlike SentAny, this matches the text anywhere in a line, so "fake" matches
  // "250-fake.example".
  bool ReadAny(const std::string& part) const {
    return std::any_of(received.begin(), received.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
};

// Shared setup for every encrypted conversation: a client with a fixed greeting name and LOGIN
// credentials whose whole trace lands in talk, and a cp1251 letter with one recipient.
class SecureSessionBase : public ::testing::Test {
 protected:
  SecureSessionBase() {
    smtp.SetReadTimeout(10000);
    smtp.SetHeloName("client.test");
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.SetUsername("quillet");
    smtp.SetPassword("s3cret");
    // Direction 'C' marks a line the client wrote; any other direction is filed as read.
    smtp.SetOnLineTrace([this](char direction, const std::string& line) {
      (direction == 'C' ? talk.sent : talk.received).push_back(line);
    });
    smtp.SetOnStatus([this](TQlComponent&, TQlStatus status, const std::string& text) {
      // Only hsStatusText is kept, so statuses.front() is the first status text, which the
      // delivery test expects to be the encryption notice.
      if (status == TQlStatus::hsStatusText) talk.statuses.push_back(text);
    });
    message.From().SetAddress("vasya@example.ru");
    message.Recipients().Add().SetAddress("petr@example.ru");
    message.SetSubject("TLS");
    message.SetContentType("text/plain");
    // The charset and 8bit encoding match the code page 1251 bytes of kCyrillicBody, and the
    // delivery test compares those bytes unchanged after the headers.
    message.SetCharSet("windows-1251");
    message.SetContentTransferEncoding("8bit");
    message.SetBody(kCyrillicBody);
  }

  // Only the TLS mode and certificate pair are set here; callers change other options, such as
  // pipelining or afterStartTlsReply, on the returned value.
  static AiosmtpdOptions ServerOptions(AiosmtpdTls tls, const CertificateFiles& files) {
    AiosmtpdOptions options;
    options.tls = tls;
    options.certificateFile = files.certificate;
    options.keyFile = files.key;
    return options;
  }
  void Aim(const std::string& host, uint16_t port, AiosmtpdTls tls) {
    smtp.SetHost(host);
    smtp.SetPort(port);
    // The mode is set explicitly after the port, so it does not follow the server's port number;
    // FollowsPort465UnlessSet shows that an explicit setting survives later port changes.
    smtp.SetImplicitTLS(tls == AiosmtpdTls::implicit);
  }
  void Send() {
    testing::OpenDeliverClose(smtp, message);
  }
  // The message of the TLS error the session raises, or why there was none.
  std::string TlsFailure() {
    // Returns the TLS error's text, the text of any other Exception with an "other error: " prefix
    // so a mismatch shows what went wrong instead, or "sent" when nothing was raised.
    try {
      Send();
    } catch (const EQlTLSError& error) {
      return error.Message();
    } catch (const Exception& error) {
      return "other error: " + error.Message();
    }
    return "sent";
  }

  // The certificates are declared before trust because trust's initialiser reads the authority
  // file from them, and members are initialised in declaration order.
  const TestCertificates& certificates = SharedTestCertificates();
  // Declared before smtp, so SSL_CERT_FILE already names the test authority when the client is
  // built and for as long as the fixture lives.
  ScopedEnvironment trust{"SSL_CERT_FILE", certificates.AuthorityFile()};
  TQlSMTP smtp;
  TQlMessage message;
  Conversation talk;
};

// One delivery case: the name becomes the test's suffix, tls is the mode for both server and
// client, and host is the name or address the client dials.
struct Road {
  const char* name;
  AiosmtpdTls tls;
  const char* host;
};

class SecureDelivery : public SecureSessionBase, public ::testing::WithParamInterface<Road> {};

TEST_P(SecureDelivery, CyrillicLetterArrivesAndTheLoginWentEncrypted) {
  const Road& road = GetParam();
  // The server presents the certificate issued for the loopback name and address.
  AiosmtpdServer server(ServerOptions(road.tls, certificates.Localhost()));
  Aim(road.host, server.Port(), road.tls);
  Send();

  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const ReceivedLetter& letter = letters[0];
  EXPECT_EQ(letter.login, "quillet");
  // The server records the protocol that was in force when the login arrived, which shows the
  // password never went out in clear text.
  EXPECT_EQ(letter.loginTls, "TLSv1.3");
  EXPECT_EQ(letter.recipients, StringList{"petr@example.ru"});
  // The body starts after the first empty line; adding 4 skips the "\r\n\r\n" itself.
  const size_t headerEnd = letter.data.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(letter.data.substr(headerEnd + 4), JoinLines(kCyrillicBody));

  ASSERT_FALSE(talk.statuses.empty());
  EXPECT_EQ(talk.statuses.front(), "Encrypted with TLSv1.3.");
  // Send closed the session, so the encryption flag must have been cleared along with it.
  EXPECT_FALSE(smtp.Encrypted());  // the session is closed
  const StringList opening(talk.sent.begin(), talk.sent.begin() + 3);
  // With STARTTLS, the client greets once in plain text and once more after the handshake. With
  // implicit TLS, the handshake comes before any line, so EHLO is followed by RSET and then the
  // login.
  if (road.tls == AiosmtpdTls::startTls) {
    EXPECT_EQ(opening, (StringList{"EHLO client.test", "STARTTLS", "EHLO client.test"}));
  } else {
    EXPECT_EQ(opening, (StringList{"EHLO client.test", "RSET", "AUTH LOGIN"}));
  }
}

// Each mode is tried by name and by address; "LocalHost" with mixed case must still match the
// certificate's name.
INSTANTIATE_TEST_SUITE_P(
    Roads, SecureDelivery,
    ::testing::Values(Road{"StartTlsByName", AiosmtpdTls::startTls, "localhost"},
                      Road{"StartTlsByAddress", AiosmtpdTls::startTls, "127.0.0.1"},
                      Road{"ImplicitByName", AiosmtpdTls::implicit, "LocalHost"},
                      Road{"ImplicitByAddress", AiosmtpdTls::implicit, "127.0.0.1"}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// otherName is a certificate trusted by the test authority but issued for another name;
// unknownAuthority is one whose issuer is not in SSL_CERT_FILE.
enum class Presented { otherName, unknownAuthority };

struct Refusal {
  const char* name;
  AiosmtpdTls tls;
  Presented certificate;
  const char* host;
  // The exact text TlsFailure must return.
  const char* message;
};

class RefusedCertificate : public SecureSessionBase,
                           public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCertificate, EndsTheConversationBeforeTheLogin) {
  const Refusal& refusal = GetParam();
  AiosmtpdServer server(ServerOptions(refusal.tls, refusal.certificate == Presented::otherName
                                                       ? certificates.OtherName()
                                                       : certificates.UnknownAuthority()));
  Aim(refusal.host, server.Port(), refusal.tls);

  EXPECT_EQ(TlsFailure(), refusal.message);
  EXPECT_FALSE(smtp.IsOpen());
  // No status text at all, so the encryption notice is never raised for a failed handshake.
  EXPECT_TRUE(talk.statuses.empty());
  // Not a word after the failed handshake, not even QUIT in plain text.
  if (refusal.tls == AiosmtpdTls::startTls) {
    EXPECT_EQ(talk.sent, (StringList{"EHLO client.test", "STARTTLS"}));
  } else {
    // On the implicit road the handshake is the first thing on the wire, so its failure leaves not
    // a single client line.
    EXPECT_EQ(talk.sent, StringList{});
  }
  EXPECT_TRUE(server.Letters(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificate,
    ::testing::Values(
        Refusal{"StartTlsOtherName", AiosmtpdTls::startTls, Presented::otherName, "localhost",
                "TLS: certificate verify failed (hostname mismatch)"},
        Refusal{"ImplicitOtherName", AiosmtpdTls::implicit, Presented::otherName, "localhost",
                "TLS: certificate verify failed (hostname mismatch)"},
        Refusal{"StartTlsOtherAddress", AiosmtpdTls::startTls, Presented::otherName, "127.0.0.1",
                "TLS: certificate verify failed (IP address mismatch)"},
        Refusal{"StartTlsUnknownAuthority", AiosmtpdTls::startTls, Presented::unknownAuthority,
                "localhost",
                "TLS: certificate verify failed (unable to get local issuer certificate)"},
        Refusal{"ImplicitUnknownAuthority", AiosmtpdTls::implicit, Presented::unknownAuthority,
                "localhost",
                "TLS: certificate verify failed (unable to get local issuer certificate)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

class SecureSession : public SecureSessionBase {};

// RFC 3207 section 4.2: the client greets again after the handshake, and by
// the same name; a machine without a full name gives its address literal.
TEST_F(SecureSession, TheAddressLiteralIsSentAgainAfterStartTls) {
  AiosmtpdServer server(ServerOptions(AiosmtpdTls::startTls, certificates.Localhost()));
  Aim("127.0.0.1", server.Port(), AiosmtpdTls::startTls);
  smtp.SetHeloName("");
  smtp.SetMachineNameSource([] { return std::string("vm"); });
  Send();
  ASSERT_EQ(server.Letters(1).size(), 1u);
  const StringList opening(talk.sent.begin(), talk.sent.begin() + 3);
  EXPECT_EQ(opening, (StringList{"EHLO [127.0.0.1]", "STARTTLS", "EHLO [127.0.0.1]"}));
}

// Lines smuggled in behind the 220 would otherwise answer the EHLO sent after
// the handshake, offering no LOGIN, and every later reply would be one behind.
TEST_F(SecureSession, PlainLinesAfterTheStartTlsReplyAreNeverRead) {
  AiosmtpdOptions options = ServerOptions(AiosmtpdTls::startTls, certificates.Localhost());
  // The server writes these plain lines right after its reply to STARTTLS; a client that read them
  // would take them as the answer to its second EHLO.
  options.afterStartTlsReply = "250-fake.example\r\n250 AUTH PLAIN\r\n";
  AiosmtpdServer server(options);
  Aim("localhost", server.Port(), AiosmtpdTls::startTls);
  Send();

  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].login, "quillet");
  // On failure, the message prints everything the client read.
  EXPECT_FALSE(talk.ReadAny("fake")) << JoinLines(talk.received);
}

// The scripted server cannot encrypt: it answers STARTTLS with fake replies in
// the same write and closes once the handshake has begun.
TEST_F(SecureSession, ScriptedFakeRepliesAfterStartTlsEndInTheHandshake) {
  ScriptedServer server(R"(
    S: 220 scripted.test ready
    C: EHLO client.test
    S: 250-scripted.test
    S: 250-AUTH LOGIN
    S: 250 STARTTLS
    C: STARTTLS
    RAW: 220 go ahead\r\n250 fake\r\n250-fake\r\n250 AUTH LOGIN\r\n
    SILENT 3000
    CLOSE
  )");
  Aim("localhost", server.Port(), AiosmtpdTls::startTls);

  EXPECT_EQ(TlsFailure(), "TLS: the server closed the connection during the handshake");
  // An empty result from Finish is what every test here expects once the client kept to the
  // script.
  EXPECT_EQ(server.Finish(), "");
  EXPECT_EQ(server.ReceivedLines(), (StringList{"EHLO client.test", "STARTTLS"}));
  EXPECT_FALSE(talk.ReadAny("fake")) << JoinLines(talk.received);
  EXPECT_FALSE(smtp.IsOpen());
}

TEST_F(SecureSession, RefusedStartTlsEndsTheSessionWithoutAPlainLogin) {
  ScriptedServer server(R"(
    S: 220 scripted.test ready
    C: EHLO client.test
    S: 250-scripted.test
    S: 250-AUTH LOGIN
    S: 250 STARTTLS
    C: STARTTLS
    S: 454 4.7.0 TLS not available due to temporary reason
    C: QUIT
  )");
  Aim("localhost", server.Port(), AiosmtpdTls::startTls);

  try {
    // A 454 reply to STARTTLS must raise with that code; the script still expects QUIT, and no
    // AUTH line may follow.
    Send();
    FAIL() << "the session went on in plain text";
  } catch (const EQlProtocolReplyError& error) {
    EXPECT_EQ(error.ErrorReplyCode(), 454);
  }
  EXPECT_EQ(server.Finish(), "");
  EXPECT_FALSE(talk.SentAny("AUTH"));
}

// A server that speaks plain text where TLS was expected.
TEST_F(SecureSession, PlainGreetingOnAnImplicitTlsPortFailsTheHandshake) {
  ScriptedServer server(R"(
    S: 220 scripted.test ready
    SILENT 3000
    CLOSE
  )");
  // The client starts its handshake and gets a plain "220" line back, which is reported as a wrong
  // version number.
  Aim("localhost", server.Port(), AiosmtpdTls::implicit);

  EXPECT_EQ(TlsFailure(), "TLS: the server does not speak TLS on this port (wrong version number)");
  EXPECT_EQ(server.Finish(), "");
  EXPECT_TRUE(talk.sent.empty());
}

TEST(ImplicitTLS, FollowsPort465UnlessSet) {
  TQlSMTP smtp;
  // The default port 25 gives no implicit TLS; in the loop, 465 gives true while 587 and 2525 give
  // false.
  EXPECT_FALSE(smtp.ImplicitTLS());  // port 25
  for (const int32_t port : {465, 587, 2525}) {
    smtp.SetPort(port);
    EXPECT_EQ(smtp.ImplicitTLS(), port == 465) << port;
  }
  // Once set explicitly, the mode stays as set: false survives a move to 465, and true survives a
  // move to 25.
  smtp.SetImplicitTLS(false);
  smtp.SetPort(465);
  EXPECT_FALSE(smtp.ImplicitTLS());
  smtp.SetImplicitTLS(true);
  smtp.SetPort(25);
  EXPECT_TRUE(smtp.ImplicitTLS());
}

// The envelope in one group and a letter of many large sends, all through
// the encrypted session.
TEST_F(SecureSession, PipelinedLongLetterArrivesWholeOverTls) {
  AiosmtpdOptions options = ServerOptions(AiosmtpdTls::implicit, certificates.Localhost());
  options.pipelining = true;
  AiosmtpdServer server(options);
  Aim("localhost", server.Port(), AiosmtpdTls::implicit);
  StringList body;
  for (int i = 0; i < 3000; ++i) {
    body.push_back((i % 100 == 0 ? "." : "") + std::string(76, static_cast<char>('a' + i % 26)));
  }
  message.SetBody(body);
  Send();

  // With pipelining offered, the login directly follows EHLO, whereas the unpipelined implicit
  // road sends RSET second.
  EXPECT_EQ(talk.sent[1], "AUTH LOGIN");
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  const size_t headerEnd = letters[0].data.find("\r\n\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(letters[0].data.substr(headerEnd + 4), JoinLines(body));
}

}  // namespace
}  // namespace quillet
