// The IMAP conversation of a Sent copy against scripted servers: replies a
// real server would not give, and the words of its refusals.

#include <gtest/gtest.h>

#include "app/filing/SentFolderCopy.h"
#include "app/filing/SentMessageFile.h"
#include "support/ScriptedServer.h"

namespace quillet {
namespace {

using testing::ScriptedServer;

// Greeting and login as libcurl has them with a server that offers no
// STARTTLS on this machine, which may then be spoken to in plain text.
const std::string kLogin =
    "S: * OK scripted IMAP ready\n"
    "C@ CAPABILITY\n"
    "S: * CAPABILITY IMAP4rev1\n"
    "S: $TAG OK done\n"
    "C@ LOGIN vasya imap-s3cret\n"
    "S: $TAG OK logged in\n";

// The message "Subject: t", "", "body" and the line end after its literal.
const std::string kAppendedMessage =
    "S: + go on\n"
    "C: Subject: t\n"
    "C:\n"
    "C: body\n"
    "C:\n";

class SentFolderCopyScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* line : {"Subject: t", "", "body"}) message_.MessageLine(line);
    message_.Finish();
  }

  // The folder the copy went to, or what made it fail.
  std::string Copy(ScriptedServer& server) {
    ImapLogin login;
    login.user = "vasya";
    login.password = "imap-s3cret";
    TSentFolderCopy copy(login);
    copy.SetTimeLimits(5000, 5000);
    try {
      return copy.Append({"127.0.0.1", server.Port(), false}, message_);
    } catch (const EQlSentCopyFailed& failure) {
      return "failed: " + failure.Message();
    }
  }

  TSentMessageFile message_;
};

TEST_F(SentFolderCopyScripted, FolderNamedByALiteralIsTheOneAppendedTo) {
  ScriptedServer server(kLogin +
                        "C@ LIST \"\" \"*\" RETURN (SPECIAL-USE)\n"
                        "S: * LIST (\\HasNoChildren) \"/\" INBOX\n"
                        "S: * LIST (\\HasNoChildren \\Sent) \"/\" {11}\n"
                        "S: Sent \"Mail\"\n"
                        "S: $TAG OK listed\n"
                        "C@ APPEND \"Sent \\\"Mail\\\"\" (\\Seen) {20}\n" +
                        kAppendedMessage +
                        "S: $TAG OK appended\n"
                        "C@ LOGOUT\n"
                        "S: * BYE\n"
                        "S: $TAG OK bye\n");
  EXPECT_EQ(Copy(server), "Sent \"Mail\"");
  EXPECT_EQ(server.Finish(), "");
}

// A reply cut inside its quoted delimiter once broke the reading of the
// list: now it is passed over, and the copy goes to a folder made for it.
TEST_F(SentFolderCopyScripted, UnterminatedDelimiterIsPassedOver) {
  ScriptedServer server(kLogin +
                        "C@ LIST \"\" \"*\" RETURN (SPECIAL-USE)\n"
                        "S: * LIST () \"\n"
                        "S: $TAG OK listed\n"
                        "C@ CREATE Sent\n"
                        "S: $TAG OK created\n"
                        "C@ SUBSCRIBE Sent\n"
                        "S: $TAG OK subscribed\n"
                        "C@ APPEND Sent (\\Seen) {20}\n" +
                        kAppendedMessage +
                        "S: $TAG OK appended\n"
                        "C@ LOGOUT\n"
                        "S: $TAG OK bye\n");
  EXPECT_EQ(Copy(server), "Sent");
  EXPECT_EQ(server.Finish(), "");
}

TEST_F(SentFolderCopyScripted, RefusalsKeepTheServersWords) {
  const std::string list =
      "C@ LIST \"\" \"*\" RETURN (SPECIAL-USE)\n"
      "S: * LIST (\\Sent) \"/\" Sent\n"
      "S: $TAG OK listed\n";
  struct Case {
    const char* name;
    std::string script;
    const char* failure;
  };
  // A refused command ends libcurl's connection; the next one logs in anew.
  const Case cases[] = {
      {"append over quota",
       kLogin + list +
           "C@ APPEND Sent (\\Seen) {20}\nS: $TAG NO [OVERQUOTA] over quota\n"
           "C@ LOGOUT\nS: $TAG OK bye\n",
       "the server answered \"NO [OVERQUOTA] over quota\""},
      {"login refused",
       "S: * OK ready\nC@ CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: $TAG OK done\n"
       "C@ LOGIN vasya imap-s3cret\nS: $TAG NO [AUTHENTICATIONFAILED] Invalid credentials\n",
       "the server answered \"NO [AUTHENTICATIONFAILED] Invalid credentials\""},
      {"create refused",
       kLogin + "C@ LIST \"\" \"*\" RETURN (SPECIAL-USE)\nS: $TAG BAD no such list\n"
           "C@ LOGOUT\nS: $TAG OK bye\nACCEPT\n" + kLogin +
           "C@ LIST \"\" \"*\"\nS: $TAG OK nothing\n"
           "C@ CREATE Sent\nS: $TAG NO [LIMIT] too many\x01 folders\n"
           "C@ LOGOUT\nS: $TAG OK bye\n",
       "the server refused to create the folder \"Sent\" (the server answered \"NO [LIMIT] too "
       "many  folders\")"},
  };
  for (const auto& [name, script, failure] : cases) {
    ScriptedServer server(script);
    const std::string result = Copy(server);
    EXPECT_NE(result.find(failure), std::string::npos) << name << ": " << result;
    EXPECT_EQ(result.find("Upload failed"), std::string::npos) << name << ": " << result;
    EXPECT_EQ(server.Finish(), "") << name;
  }
}

}  // namespace
}  // namespace quillet
