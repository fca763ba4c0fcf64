// Which IMAP server gets the copy, and which folder on it.

#include <gtest/gtest.h>

#include "app/stored/FormMemory.h"
#include "app/filing/SentCopySettings.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::TempFolder;

std::string Urls(const std::vector<ImapEndpoint>& servers) {
  std::string text;
  for (const auto& server : servers) text += (text.empty() ? "" : " ") + server.Url();
  return text;
}

// Each row pairs an SMTP host with the [SENTCOPY] value stored for it and the IMAP servers
// expected back. Known hosts map without a setting, and a trailing dot, brackets and letter case
// are all tolerated. "0" turns a known host off, and Gmail stays off even with "1". An unknown
// host needs "1": an smtp. host then yields an imap. guess followed by itself. An explicit URL is
// taken with surrounding blanks trimmed, and an empty host gives nothing.
TEST(SentCopySettings, ServerForEachSmtpServerAndSetting) {
  struct Case {
    const char* smtpServer;
    const char* setting;  // nullptr: no key
    const char* servers;
  };
  const Case cases[] = {
      {"smtp.gmail.com", nullptr, ""},  // Gmail files its own copy
      {"smtp.gmail.com", "1", ""},
      {"smtp.gmail.com.", nullptr, ""},
      {"[smtp.gmail.com]", nullptr, ""},
      {"[smtp.mail.ru.]", nullptr, "imaps://imap.mail.ru:993"},
      {"smtp.mail.yahoo.com", nullptr, "imaps://imap.mail.yahoo.com:993"},
      {"SMTP.Office365.com", nullptr, "imaps://outlook.office365.com:993"},
      {"smtp-mail.outlook.com", nullptr, "imaps://outlook.office365.com:993"},
      {"smtp.yandex.ru", nullptr, "imaps://imap.yandex.ru:993"},
      {"smtp.mail.ru", nullptr, "imaps://imap.mail.ru:993"},
      {"smtp.mail.ru", "0", ""},
      {"smtp.example.org", nullptr, ""},  // unknown: only when asked
      {"smtp.example.org", "1", "imaps://imap.example.org:993 imaps://smtp.example.org:993"},
      {"mail.example.org", "1", "imaps://mail.example.org:993"},
      {"smtp.example.org", "imap://in.example.org", "imap://in.example.org:143"},
      {"smtp.gmail.com", "imaps://imap.gmail.com:993", "imaps://imap.gmail.com:993"},
      {"smtp.example.org", " imaps://[::1]:9993 ", "imaps://[::1]:9993"},
      {"", "1", ""},
  };
  // A fresh folder per row keeps one row's settings from reaching the next. Rows without a setting
  // write no file at all, so they also cover a missing settings file.
  for (const auto& [smtpServer, setting, servers] : cases) {
    TempFolder folder;
    if (setting != nullptr) {
      // The key comes from FormMemory::PlainPasswordKey for the same host. The rows with a setting
      // expect it to be found under that key in the [SENTCOPY] section.
      folder.Write("Quillet.ini", std::string("[SENTCOPY]\n") +
                                      FormMemory::PlainPasswordKey(smtpServer) + "=" + setting +
                                      "\n");
    }
    // The path is passed even when no file was written there.
    const SentCopySettings settings(folder.File("Quillet.ini"));
    // The failure message names the host and the setting, or "(none)", so a failing row can be
    // told apart within the loop.
    EXPECT_EQ(Urls(settings.ImapServersFor(smtpServer)), servers)
        << smtpServer << " / " << (setting ? setting : "(none)");
  }
}

// RecordPath is asked twice of one settings object, before and after Enabled=0 is written. The
// second expectation holds only if the file is read again at that call, not once at construction.
TEST(SentCopySettings, RecordBesideTheSettingsUnlessTurnedOff) {
  TempFolder folder;
  const SentCopySettings settings(folder.File("Quillet.ini"));
  // With no settings file, the record defaults to sent.mbox beside Quillet.ini.
  EXPECT_EQ(settings.RecordPath(), folder.File("sent.mbox"));
  folder.Write("Quillet.ini", "[SENTRECORD]\nEnabled=0\n");
  EXPECT_EQ(settings.RecordPath(), "");
}

// Each pair is a URL and its normalised form, or "" when refused. Only imap and imaps are
// accepted, with ports 143 and 993 filled in, a lone trailing slash dropped and bracketed IPv6
// kept. Refused are: other schemes, an empty host, an empty, zero, out-of-range or non-numeric
// port, user info, a path, and an unclosed bracket.
TEST(ImapUrl, AcceptedAndRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"imaps://imap.example.org", "imaps://imap.example.org:993"},
      {"imap://imap.example.org", "imap://imap.example.org:143"},
      {"imaps://imap.example.org:10993/", "imaps://imap.example.org:10993"},
      {"imaps://[::1]:993", "imaps://[::1]:993"},
      {"imaps://127.0.0.1:1", "imaps://127.0.0.1:1"},
      {"https://imap.example.org", ""},
      {"imaps://", ""},
      {"imaps://host:", ""},
      {"imaps://host:0", ""},
      {"imaps://host:65536", ""},
      {"imaps://host:99x", ""},
      {"imaps://user@host", ""},
      {"imaps://host/INBOX", ""},
      {"imaps://[::1", ""},
  };
  for (const auto& [url, parsed] : cases) {
    const auto endpoint = ParseImapUrl(url);
    // An empty result prints as "", so refusals and accepted URLs share one comparison.
    EXPECT_EQ(endpoint ? endpoint->Url() : "", parsed) << url;
  }
}

// A \Sent flag wins over a plain Sent listed earlier, and the flag and the LIST word are matched
// regardless of case. Quoted names lose their escapes, and literals give the name. When nothing is
// flagged, one known name can beat another listed first, such as "Sent Messages" over INBOX.Sent.
// \Noselect excludes a folder, and a name that merely begins with Sent does not count. A NIL
// delimiter is read, while empty or malformed input gives none.
TEST(SentFolderChoice, SpecialUseFirstThenKnownNamesThenNone) {
  struct Case {
    const char* replies;
    const char* folder;  // "" for none
  };
  const Case cases[] = {
      {"* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
       "* LIST (\\HasNoChildren) \"/\" Sent\r\n"
       "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Mail\"\r\n",
       "Sent Mail"},
      {"* list (\\sent) \".\" \"INBOX.Gesendet \\\"alt\\\"\"\r\n", "INBOX.Gesendet \"alt\""},
      {"* LIST () \"/\" {9}\r\nSent Item\r\n* LIST (\\Sent) \"/\" {7}\r\nOutbox1\r\n", "Outbox1"},
      {"* LIST () \"/\" \"Sent Items\"\r\n* LIST () \"/\" &BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-\r\n",
       "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
      {"* LIST () \".\" INBOX.Sent\r\n* LIST () \".\" \"Sent Messages\"\r\n", "Sent Messages"},
      {"* LIST () \".\" INBOX.Sent\r\n", "INBOX.Sent"},
      {"* LIST (\\Noselect) \"/\" Sent\r\n", ""},
      {"* LIST () \"/\" INBOX\r\n* LIST () \"/\" Sentinel\r\n", ""},
      {"* LIST () NIL Sent\r\n", "Sent"},
      {"", ""},
      {"* LIST (\\Sent \"/\" broken\r\n", ""},
  };
  for (const auto& [replies, folder] : cases) {
    // value_or("") lets "no folder" compare as the empty string.
    EXPECT_EQ(SentFolderFromList(replies).value_or(""), folder) << replies;
  }
}

// Replies as a careless or hostile server writes them: each is read by the
// grammar or passed over whole, and the well-formed ones around it still count.
TEST(SentFolderChoice, RepliesTheGrammarRefusesArePassedOver) {
  // replies is a std::string so that the NUL row can hold an embedded zero byte with an explicit
  // length of 26. name serves only as the failure message.
  struct Case {
    const char* name;
    std::string replies;
    const char* folder;  // "" for none
  };
  // A literal longer than the text or too large, a two-character delimiter, or an escape other
  // than quote or backslash drops that reply. A flagged literal holding a line end does not yield
  // the folder, yet the reply after it is still read. Bytes inside a literal are never read as a
  // reply: the {23} holds exactly the fake line. {4+} and extended data after the name are
  // accepted, and a bare LF ends a reply like CRLF.
  const Case cases[] = {
      {"unterminated delimiter", "* LIST () \"", ""},
      {"unterminated delimiter, then a good reply",
       "* LIST () \"\r\n* LIST (\\Sent) \"/\" Sent\r\n", "Sent"},
      {"delimiter of two characters", "* LIST (\\Sent) \"//\" Sent\r\n", ""},
      {"nil delimiter in lower case", "* LIST (\\Sent) nil Outbox\r\n", "Outbox"},
      {"escape other than quote or backslash", "* LIST (\\Sent) \"/\" \"Se\\nt\"\r\n", ""},
      {"literal longer than the replies", "* LIST (\\Sent) \"/\" {99}\r\nSent\r\n", ""},
      {"literal count out of range", "* LIST (\\Sent) \"/\" {99999999999}\r\nSent\r\n", ""},
      {"literal holding a line end",
       "* LIST (\\Sent) \"/\" {6}\r\nA\r\nB \r\n* LIST () \"/\" Sent\r\n", "Sent"},
      {"reply inside a literal is no reply",
       "* LIST () \"/\" {23}\r\n* LIST (\\Sent) \"/\" Fake\r\n", ""},
      {"non-synchronizing literal", "* LIST (\\Sent) \"/\" {4+}\r\nSent\r\n", "Sent"},
      {"extended data after the name",
       "* LIST (\\Sent) \"/\" Sent (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n", "Sent"},
      {"NUL in a quoted name", std::string("* LIST (\\Sent) \"/\" \"S\0t\"\r\n", 26), ""},
      {"bare line feeds", "* LIST () \"/\" INBOX\n* LIST (\\Sent) \"/\" Sent\n", "Sent"},
  };
  for (const auto& [name, replies, folder] : cases) {
    EXPECT_EQ(SentFolderFromList(replies).value_or(""), folder) << name;
  }
}

// Every cut of a rich set of replies reads without fault.
TEST(SentFolderChoice, EveryCutOfTheRepliesReads) {
  // The replies mix an atom name, a literal holding quotes, a quoted name with an escaped quote,
  // extended data carrying its own literal, and a tagged completion. Every prefix therefore cuts
  // through each kind of token.
  const std::string replies =
      "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
      "* LIST (\\Sent) \"/\" {11}\r\nSent \"Mail\"\r\n"
      "* LIST () NIL \"a \\\" b\" (\"CHILDINFO\" ({3}\r\nxyz))\r\n"
      "A003 OK done\r\n";
  // length runs up to replies.size() inclusive, so both the empty string and the whole text are
  // tried. Each prefix only has to parse without throwing, whatever it returns.
  for (size_t length = 0; length <= replies.size(); ++length) {
    EXPECT_NO_THROW(SentFolderFromList(replies.substr(0, length))) << length;
  }
  // Read whole, the \Sent literal's name comes back with its quotes intact, and the tagged OK line
  // is not taken as a folder.
  EXPECT_EQ(SentFolderFromList(replies).value_or(""), "Sent \"Mail\"");
}

}  // namespace
}  // namespace quillet
