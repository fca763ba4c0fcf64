// The installed program as a user meets it: `cmake --install` into a fresh
// prefix, the programs started from elsewhere with no library path, the
// desktop files checked by the desktop's own validators, and the Debian
// package built by CPack from the same rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/AiosmtpdServer.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace quillet {
namespace {

using testing::AiosmtpdServer;
using testing::ChildEnvironment;
using testing::ChildResult;
using testing::RunChild;
using testing::TempFolder;

constexpr const char* kAppId = "example.quillet.Quillet";
// Bounds the install, the CPack run and every program started through RunIn; the other RunChild
// calls pass no limit and use RunChild's own default.
constexpr auto kToolLimit = std::chrono::minutes(4);

// Runs the program in the folder, as a shell would (no library path set).
ChildResult RunIn(const std::string& folder, const std::string& program,
                  std::vector<std::string> arguments, const ChildEnvironment& environment = {},
                  const std::string& input = "") {
  // The script gets the folder as $0 and the program with its arguments as "$@", so quoting keeps
  // folders with spaces whole; exec replaces the shell, so the exit code and output are the
  // program's own. For example, RunIn("/tmp/x", "/p/bin/quillet-send", {"--version"}) runs /bin/sh
  // -c '...' /tmp/x /p/bin/quillet-send --version.
  arguments.insert(arguments.begin(), {"-c", "cd \"$0\" && exec \"$@\"", folder, program});
  return RunChild("/bin/sh", arguments, environment, input, kToolLimit);
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // Reading through rdbuf leaves the file stream's state alone, so it is false only when the file
  // could not be opened; the marker then shows in the failure message instead of an empty text.
  return file ? text.str() : "<missing>";
}

// The tool's full path as the shell finds it, or "" when it is not installed.
std::string ToolPath(const std::string& name) {
  // command -v prints the resolved path and exits non-zero when the name is not found; the name
  // arrives as $0 so it is never parsed as shell code.
  const ChildResult found = RunChild("/bin/sh", {"-c", "command -v \"$0\"", name});
  // Only the first line is kept, which also drops the trailing newline.
  return found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

// One install shared by the tests of this file.
class InstalledTree : public ::testing::Test {
 protected:
  // The install runs once for the whole suite; its outcome and log are kept in statics instead of
  // failing here, so each test can report them.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    const ChildResult run = RunChild(QUILLET_CMAKE_COMMAND,
                                     {"--install", QUILLET_BUILD_DIR, "--prefix", Prefix()}, {},
                                     "", kToolLimit);
    installLog_ = new std::string(run.out + run.err);
    installed_ = run.exitCode == 0;
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete installLog_;
  }
  // Each test stops at its start with the full install log when the install failed, instead of
  // failing later against a partial prefix.
  void SetUp() override { ASSERT_TRUE(installed_) << *installLog_; }

  // folder_ is set only in SetUpTestSuite, so this must not be called before the suite starts.
  static std::string Prefix() { return folder_->File("prefix"); }
  static std::string InPrefix(const std::string& relative) { return Prefix() + "/" + relative; }

  static inline TempFolder* folder_ = nullptr;
  static inline std::string* installLog_ = nullptr;
  static inline bool installed_ = false;
};

TEST_F(InstalledTree, SenderFromAnotherFolderFindsItsLibrariesAndDelivers) {
  AiosmtpdServer server;
  TempFolder elsewhere;
  const std::string program = InPrefix("bin/quillet-send");
  // Removing LD_LIBRARY_PATH leaves the loader only the program's own RUNPATH to find its
  // libraries; LC_ALL fixes the locale for the run.
  const ChildEnvironment environment{{{"LD_LIBRARY_PATH", std::nullopt},
                                      {"QUILLET_PASSWORD", "s3cret"},
                                      {"LC_ALL", "C.UTF-8"}}};

  const ChildResult version = RunIn(elsewhere.Path(), program, {"--version"}, environment);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // The version text must match exactly, newline included, against the version the tests were
  // built with.
  EXPECT_EQ(version.out, "quillet-send " QUILLET_VERSION "\n");

  // The body comes on standard input; the login is given on the command line and the password
  // through the environment.
  const ChildResult run = RunIn(elsewhere.Path(), program,
                                {"--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                 "--login", "quillet", "--from", "a@example.ru", "--to",
                                 "b@example.ru", "--subject", "installed"},
                                environment, "from the installed program\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].Header("Subject"), "installed");
  // The stdin line must reach the server ended by CRLF, as letter data lines are sent.
  EXPECT_NE(letters[0].data.find("from the installed program\r\n"), std::string::npos);
}

// The entries of the program's RUNPATH (or RPATH), as readelf shows them,
// empty ones kept.
std::vector<std::string> RunpathEntries(const std::string& program) {
  // readelf -d prints the dynamic section, where the RUNPATH or RPATH line appears.
  const ChildResult dynamic = RunChild("/usr/bin/readelf", std::vector<std::string>{"-d", program});
  EXPECT_EQ(dynamic.exitCode, 0) << dynamic.err;
  std::vector<std::string> entries;
  // Both labels are looked at, so a program carrying both lists gives their entries one after the
  // other.
  for (const std::string label : {"Library runpath: [", "Library rpath: ["}) {
    const std::size_t start = dynamic.out.find(label);
    if (start == std::string::npos) continue;
    const std::size_t from = start + label.size();
    // The list is the text between the label and the next "]".
    const std::string list = dynamic.out.substr(from, dynamic.out.find(']', from) - from);
    // Splitting keeps empty entries: "a::b" gives "a", "", "b", "x:" gives "x", "", and an empty
    // list gives one empty entry; when no colon is left, substr takes the rest.
    for (std::size_t pos = 0;;) {
      const std::size_t colon = list.find(':', pos);
      entries.push_back(list.substr(pos, colon - pos));
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
  }
  // With neither label present the result is empty, so a comparison against a one-entry list
  // fails.
  return entries;
}

// An empty entry in a RUNPATH is the current folder: a library of that name
// there (a libssl.so.3 where the user starts the program) would be loaded.
TEST(BuildTree, ProgramsSearchNoEmptyRunpathEntry) {
  for (const char* program : {"quillet-send", "quillet"}) {
    const std::vector<std::string> entries = RunpathEntries(std::string(QUILLET_BUILD_DIR) + "/bin/" + program);
    // Exactly one entry is allowed, so any empty or extra entry fails the check.
    EXPECT_EQ(entries, std::vector<std::string>{"$ORIGIN/../lib/quillet"}) << program;
  }
}

// A RUNPATH into the build folder would also let the programs start here, so
// the installed ones must name their libraries relative to themselves only.
TEST_F(InstalledTree, ProgramsNameTheirLibrariesRelativeToThemselves) {
  for (const char* program : {"bin/quillet-send", "bin/quillet"}) {
    EXPECT_EQ(RunpathEntries(InPrefix(program)), std::vector<std::string>{"$ORIGIN/../lib/quillet"}) << program;
  }
  // The libraries must sit in lib/quillet, the folder the RUNPATH names relative to bin.
  for (const char* library : {"libbrindle.so", "libqlws2.so"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(InPrefix(std::string("lib/quillet/") + library)))
        << library;
  }
}

// libcurl (the Sent copy, the server search, the token endpoint) and
// libmagic (typing attached files) are opened when first used, so a start
// loads neither; a letter with a file loads libmagic then. The browser
// sign-in needs no network library of Qt's (and its Kerberos chain).
TEST_F(InstalledTree, ProgramsLoadTheCopyAndTypingLibrariesOnlyWhenUsed) {
  for (const char* program : {"bin/quillet-send", "bin/quillet"}) {
    const ChildResult dynamic = RunChild("/usr/bin/readelf", std::vector<std::string>{"-d", InPrefix(program)});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    // None of these names may appear in the dynamic section, so none of the three is a needed
    // library loaded at start.
    EXPECT_EQ(dynamic.out.find("libcurl"), std::string::npos) << program << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libmagic"), std::string::npos) << program << dynamic.out;
    EXPECT_EQ(dynamic.out.find("libQt6Network"), std::string::npos) << program << dynamic.out;
  }
  AiosmtpdServer server;
  TempFolder elsewhere;
  // A small file that begins with a PDF header, for the type detection to recognise.
  elsewhere.Write("scan.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n");
  // LD_DEBUG=files makes the loader report on standard error each library it opens, as
  // "file=<name>" lines, which the checks below search.
  const ChildEnvironment environment{{{"LD_LIBRARY_PATH", std::nullopt}, {"LD_DEBUG", "files"}}};
  const std::string program = InPrefix("bin/quillet-send");
  const ChildResult version = RunIn(elsewhere.Path(), program, {"--version"}, environment);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.err.find("file=libcurl"), std::string::npos) << version.err;
  EXPECT_EQ(version.err.find("file=libmagic"), std::string::npos) << version.err;

  const ChildResult send = RunIn(elsewhere.Path(), program,
                                 {"--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                  "--from", "a@example.ru", "--to", "b@example.ru", "--subject", "typed",
                                  "--attach", "scan.pdf"},
                                 environment, "a file\n");
  EXPECT_EQ(send.exitCode, 0) << send.err;
  // Sending with an attachment must have opened libmagic while still not opening libcurl.
  EXPECT_NE(send.err.find("file=libmagic"), std::string::npos) << send.err;
  EXPECT_EQ(send.err.find("file=libcurl"), std::string::npos) << send.err;
  const auto letters = server.Letters(1);
  ASSERT_EQ(letters.size(), 1u);
  // The detected type must reach the letter.
  EXPECT_NE(letters[0].data.find("Content-Type: application/pdf"), std::string::npos);
}

TEST_F(InstalledTree, DesktopEntryIconMetainfoAndManualPageAreValid) {
  const std::string desktop = InPrefix(std::string("share/applications/") + kAppId + ".desktop");
  const std::string metainfo = InPrefix(std::string("share/metainfo/") + kAppId + ".metainfo.xml");
  EXPECT_TRUE(std::filesystem::is_regular_file(
      InPrefix(std::string("share/icons/hicolor/scalable/apps/") + kAppId + ".svg")));
  // The Exec line must name the program under this prefix; the newlines around it stop a longer
  // line from matching.
  EXPECT_NE(FileText(desktop).find("\nExec=" + InPrefix("bin/quillet") + "\n"), std::string::npos)
      << FileText(desktop);

  const std::string desktopValidator = ToolPath("desktop-file-validate");
  const std::string appstreamcli = ToolPath("appstreamcli");
  // The file checks above have already run; only the validator checks are skipped.
  if (desktopValidator.empty() || appstreamcli.empty()) {
    GTEST_SKIP() << "desktop-file-validate or appstreamcli missing (scripts/deps.sh installs them)";
  }
  const ChildResult entry = RunChild(desktopValidator, std::vector<std::string>{desktop});
  EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
  // The validator must be silent as well as succeed, so warnings fail the test too.
  EXPECT_EQ(entry.out + entry.err, "");
  const ChildResult appstream = RunChild(appstreamcli, {"validate", "--no-net", metainfo});
  EXPECT_EQ(appstream.exitCode, 0) << appstream.out << appstream.err;

  // -ww turns on all warnings and -z discards the formatted output; 2>&1 moves the warnings to
  // standard output, so an empty output means the page raised none.
  const ChildResult manual = RunChild(
      "/bin/sh", std::vector<std::string>{"-c", "groff -man -Tutf8 -ww -z \"$0\" 2>&1",
                                          InPrefix("share/man/man1/quillet-send.1")});
  EXPECT_EQ(manual.exitCode, 0);
  EXPECT_EQ(manual.out, "");
}

TEST(DebianPackage, HoldsTheProgramsLibrariesAndDesktopFilesUnderUsr) {
  const std::string dpkgDeb = ToolPath("dpkg-deb");
  // The test is skipped unless both dpkg tools are found.
  if (dpkgDeb.empty() || ToolPath("dpkg-shlibdeps").empty()) GTEST_SKIP() << "dpkg-dev missing";
  TempFolder output;
  const ChildResult cpack =
      RunChild(QUILLET_CPACK_COMMAND,
               {"--config", std::string(QUILLET_BUILD_DIR) + "/CPackConfig.cmake", "-B", output.Path()},
               {}, "", kToolLimit);
  ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
  std::string package;
  // If several .deb files are produced, the last one the iteration yields is used; with none,
  // package stays empty and the next check fails.
  for (const auto& entry : std::filesystem::directory_iterator(output.Path())) {
    if (entry.path().extension() == ".deb") package = entry.path().string();
  }
  ASSERT_NE(package.find("/quillet_" QUILLET_VERSION "_"), std::string::npos) << cpack.out;

  const ChildResult contents = RunChild(dpkgDeb, {"-c", package});
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  // dpkg-deb -c lists each path at the end of its line, so matching " " + entry + "\n" needs the
  // whole path, not a prefix of a longer one.
  for (const std::string& entry : std::vector<std::string>{
           "./usr/bin/quillet", "./usr/bin/quillet-send", "./usr/lib/quillet/libbrindle.so",
        "./usr/lib/quillet/libqlws2.so", "./usr/share/man/man1/quillet-send.1",
        std::string("./usr/share/applications/") + kAppId + ".desktop",
        std::string("./usr/share/metainfo/") + kAppId + ".metainfo.xml",
        std::string("./usr/share/icons/hicolor/scalable/apps/") + kAppId + ".svg"}) {
    EXPECT_NE(contents.out.find(" " + entry + "\n"), std::string::npos) << entry << "\n" << contents.out;
  }
  const ChildResult depends = RunChild(dpkgDeb, {"-f", package, "Depends"});
  // Each dependency is matched as a substring of the Depends field.
  for (const char* dependency : {"libqt6widgets6", "libcurl4", "libmagic1"}) {
    EXPECT_NE(depends.out.find(dependency), std::string::npos) << depends.out;
  }

  const ChildResult unpack = RunChild(dpkgDeb, {"-x", package, output.File("root")});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  // Inside the package the Exec line points at /usr/bin, where the install test expects the prefix
  // path, so the desktop file follows the prefix it is installed to.
  EXPECT_NE(FileText(output.File(std::string("root/usr/share/applications/") + kAppId + ".desktop"))
                .find("\nExec=/usr/bin/quillet\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quillet
