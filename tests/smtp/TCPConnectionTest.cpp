// The line connection over an in-memory transport: line ends, line length,
// the peer's close, time-outs, partial and failing sends.

#include "smtp/TCPConnection.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Errors.h"
#include "support/MemoryIOHandler.h"

namespace quillet {
namespace {

using testing::MemoryIOHandler;

// Fixture that wires a fresh connection to an in-memory transport. Tests feed received bytes,
// closes and failures into the transport, then check what the connection returned, sent or called.
class LineConnection : public ::testing::Test {
 protected:
  // transport is declared above connection, so it is built first and destroyed last; the
  // connection is given only its address.
  LineConnection() { connection.SetIOHandler(&transport); }

  MemoryIOHandler transport;
  TQlTCPConnection connection;
};

// The bytes the transport delivers and the line ReadTextLine should return; name becomes the
// test's suffix.
struct LineEndCase {
  const char* name;
  std::string received;
  std::string line;
};

class LineEnds : public LineConnection, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, LineComesBackWithoutItsEnd) {
  transport.Feed(GetParam().received);
  EXPECT_EQ(connection.ReadTextLine(), GetParam().line);
}

// Only the CR directly before the LF is stripped, so "text\r\r\n" keeps one CR, and a CR not
// followed by an LF stays inside the line.
INSTANTIATE_TEST_SUITE_P(
    Reading, LineEnds,
    ::testing::Values(LineEndCase{"CrLf", "text\r\n", "text"},
                      LineEndCase{"BareLf", "text\n", "text"},
                      LineEndCase{"CrCrLfKeepsOneCr", "text\r\r\n", "text\r"},
                      LineEndCase{"LoneCrIsNoLineEnd", "a\rb\r\n", "a\rb"},
                      LineEndCase{"EmptyLine", "\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ReceiveCalls of 1 shows that the second line comes from bytes buffered by the first read.
TEST_F(LineConnection, TwoLinesOfOneReceiveNeedNoSecondReceive) {
  transport.Feed("first\r\nsecond\r\n");
  EXPECT_EQ(connection.ReadTextLine(), "first");
  EXPECT_EQ(connection.ReadTextLine(), "second");
  EXPECT_EQ(transport.ReceiveCalls(), 1);
}

// Each byte is fed on its own, so the read must keep receiving until the LF arrives.
TEST_F(LineConnection, LineArrivingByteByByteIsJoined) {
  for (char c : std::string("250 ok\r\n")) transport.Feed(std::string(1, c));
  EXPECT_EQ(connection.ReadTextLine(), "250 ok");
}

struct LengthCase {
  const char* name;
  std::string received;
  bool accepted;
};

class LineLength : public LineConnection, public ::testing::WithParamInterface<LengthCase> {};

// An accepted line loses both CR and LF, hence the size plus 2. A refused one stays wholly pending
// and the connection stays open.
TEST_P(LineLength, LimitCountsBytesBeforeTheLfCrIncluded) {
  transport.Feed(GetParam().received);
  if (GetParam().accepted) {
    const std::string line = connection.ReadTextLine();
    EXPECT_EQ(line.size() + 2, GetParam().received.size());
    return;
  }
  EXPECT_THROW(connection.ReadTextLine(), EQlReadLnMaxLineLengthExceeded);
  EXPECT_EQ(connection.PendingInput().Size(), static_cast<int32_t>(GetParam().received.size()));
  EXPECT_TRUE(connection.IsOpen());
}

// The limit is 16384 bytes before the LF, with the CR counted. 16383 x plus CR is 16384 and
// passes, and 16384 x plus CR is 16385 and fails. 16385 bytes with no LF fail already.
INSTANTIATE_TEST_SUITE_P(
    Reading, LineLength,
    ::testing::Values(
        LengthCase{"Exactly16384WithCr", std::string(16383, 'x') + "\r\n", true},
        LengthCase{"Over16385WithCr", std::string(16384, 'x') + "\r\n", false},
        LengthCase{"Over16385WithoutLfYet", std::string(16385, 'x'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A maximum of 0 turns the length check off.
TEST_F(LineConnection, NoLimitAcceptsAnyLength) {
  connection.SetMaxLineLength(0);
  transport.Feed(std::string(40000, 'y') + "\r\n");
  EXPECT_EQ(connection.ReadTextLine().size(), 40000u);
}

// With the split action the first read returns 16384 bytes and the next returns the rest: 20000 -
// 16384 = 3616, without the CR LF.
TEST_F(LineConnection, SplitHandsOutAnOverlongLineInPieces) {
  connection.SetMaxLineAction(TQlMaxLineAction::maSplit);
  transport.Feed(std::string(20000, 'z') + "\r\n");
  EXPECT_EQ(connection.ReadTextLine(), std::string(16384, 'z'));
  EXPECT_EQ(connection.ReadTextLine(), std::string(3616, 'z'));
}

// A line received in full before the close is still returned; only the next read reports the close
// and leaves the connection shut.
TEST_F(LineConnection, CompleteLineBeforeTheCloseIsStillRead) {
  transport.Feed("221 bye\r\n");
  transport.FeedClose();
  EXPECT_EQ(connection.ReadTextLine(), "221 bye");
  EXPECT_THROW(connection.ReadTextLine(), EQlConnClosedGracefully);
  EXPECT_FALSE(connection.IsOpen());
}

// The fragment "250-par" is dropped: the read returns an empty string, the next read throws, and
// the disconnect callback and the transport close run exactly once.
TEST_F(LineConnection, CloseInTheMiddleOfALineNeverReturnsThePart) {
  int disconnected = 0;
  connection.SetOnDisconnected([&](TQlTCPConnection&) { ++disconnected; });
  transport.Feed("250-par");
  transport.FeedClose();
  EXPECT_EQ(connection.ReadTextLine(), "");
  EXPECT_THROW(connection.ReadTextLine(), EQlConnClosedGracefully);
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(transport.CloseCalls(), 1);
}

// After a read timeout the connection stays open and "220 part" stays buffered, so the next read
// joins it with "ial\r\n".
TEST_F(LineConnection, WaitThatRunsOutKeepsThePartialLine) {
  connection.SetReadTimeout(300);
  transport.Feed("220 part");
  EXPECT_THROW(connection.ReadTextLine(), EQlReadTimeout);
  EXPECT_TRUE(connection.IsOpen());
  transport.Feed("ial\r\n");
  EXPECT_EQ(connection.ReadTextLine(), "220 partial");
}

// Receive failure 10053 with nothing buffered becomes an EQlSocketError carrying that number, and
// the connection closes.
TEST_F(LineConnection, ToleratedReceiveFailureWithNothingBufferedIsASocketError) {
  transport.FeedFailure(10053);
  try {
    connection.ReadTextLine();
    FAIL() << "no error";
  } catch (const EQlSocketError& error) {
    EXPECT_EQ(error.SocketErrorNumber(), 10053);
  }
  EXPECT_FALSE(connection.IsOpen());
}

// Failure 10022 also throws, but the connection stays open.
TEST_F(LineConnection, OtherReceiveFailureLeavesTheSocketOpen) {
  transport.FeedFailure(10022);
  EXPECT_THROW(connection.ReadTextLine(), EQlSocketError);
  EXPECT_TRUE(connection.IsOpen());
}

// Empty text never reaches the transport, not even after its endpoint is closed.
TEST_F(LineConnection, EmptyTextSendsNothingEvenWhenClosed) {
  connection.WriteText("");
  transport.CloseEndpoint();
  connection.WriteText("");
  EXPECT_EQ(transport.SendCalls(), 0);
}

// Each WriteTextLine is one send with its CR LF attached, even for an empty line.
TEST_F(LineConnection, EmptyLineIsCrLfInOneSend) {
  connection.WriteTextLine("");
  connection.WriteTextLine("NOOP");
  EXPECT_EQ(transport.Sent(), "\r\nNOOP\r\n");
  EXPECT_EQ(transport.SendCalls(), 2);
}

// With at most 3 bytes accepted per send, the connection resends from where each send stopped
// until everything is out.
TEST_F(LineConnection, PartlyAcceptedSendContinuesWhereItStopped) {
  transport.SetSendLimit(3);
  connection.WriteTextLine("MAIL FROM:<a@example.com>");
  EXPECT_EQ(transport.Sent(), "MAIL FROM:<a@example.com>\r\n");
  EXPECT_EQ(transport.SendCalls(), 9);  // 27 bytes, 3 at a time
}

// The transport takes 4 bytes, then fails with 10054. Those bytes stay sent, the error carries the
// number, and the connection closes.
TEST_F(LineConnection, ResetDuringSendClosesAndReportsTheReset) {
  transport.FailSendAfter(4, 10054);
  try {
    connection.WriteTextLine("RSET and more");
    FAIL() << "no error";
  } catch (const EQlSocketError& error) {
    EXPECT_EQ(error.SocketErrorNumber(), 10054);
  }
  EXPECT_EQ(transport.Sent(), "RSET");
  EXPECT_FALSE(connection.IsOpen());
}

TEST_F(LineConnection, OtherSendFailureLeavesTheSocketOpen) {
  transport.FailSendAfter(0, 10022);
  EXPECT_THROW(connection.WriteTextLine("RSET"), EQlSocketError);
  EXPECT_TRUE(connection.IsOpen());
}

// ---- gathered writes ----

TEST_F(LineConnection, GatheredLinesLeaveTogetherAndAreTracedOneByOne) {
  // The trace gets only lines written by WriteTextLine. Text from WriteText is sent but not
  // traced, so the MAIL line is missing.
  std::vector<std::string> trace;
  connection.SetOnLineTrace([&](char, const std::string& line) { trace.push_back(line); });
  {
    // While a WriteGathering lives, writes are held back, and FlushWrites sends them all in one
    // send.
    const TQlTCPConnection::WriteGathering gathering(connection);
    connection.WriteTextLine("RSET");
    connection.WriteText("MAIL FROM:<a@example.com>\r\n");
    connection.WriteTextLine("DATA");
    EXPECT_EQ(transport.SendCalls(), 0);
    connection.FlushWrites();
  }
  EXPECT_EQ(transport.Sent(), "RSET\r\nMAIL FROM:<a@example.com>\r\nDATA\r\n");
  EXPECT_EQ(transport.SendCalls(), 1);
  EXPECT_EQ(trace, (std::vector<std::string>{"RSET", "DATA"}));
}

// ExchangeCommand sends the gathered RSET together with NOOP in one send before reading the reply.
TEST_F(LineConnection, WaitingForAReplySendsWhatIsGathered) {
  const TQlTCPConnection::WriteGathering gathering(connection);
  connection.WriteTextLine("RSET");
  transport.Feed("250 ok\r\n250 ok\r\n");
  EXPECT_EQ(connection.ExchangeCommand("NOOP", 250), 250);
  EXPECT_EQ(transport.Sent(), "RSET\r\nNOOP\r\n");
  EXPECT_EQ(transport.SendCalls(), 1);
}

// A send happens once the gathered bytes reach the send buffer size. "1234\r\n" is 6 bytes, and
// adding "5678\r\n" makes 12, which is at least 10, so both go out. "abcd\r\n" stays gathered with
// 6 bytes.
TEST_F(LineConnection, GatheringSendsWheneverSendBufferSizeIsReached) {
  connection.SetSendBufferSize(10);
  const TQlTCPConnection::WriteGathering gathering(connection);
  for (const char* line : {"1234", "5678", "abcd"}) connection.WriteTextLine(line);
  EXPECT_EQ(transport.Sent(), "1234\r\n5678\r\n");
  EXPECT_EQ(connection.GatheredCount(), 6);
}

// Ending the gathering without a flush sends nothing; the leftover line leaves with the next
// write, in order and in one send.
TEST_F(LineConnection, WriteAfterAGatheringKeepsTheOrder) {
  {
    const TQlTCPConnection::WriteGathering gathering(connection);
    connection.WriteTextLine("left over");
  }
  connection.WriteTextLine(".");
  EXPECT_EQ(transport.Sent(), "left over\r\n.\r\n");
  EXPECT_EQ(transport.SendCalls(), 1);
}

// A failed flush throws the usual socket error, closes the connection and discards the unsent
// gathered bytes, including "DATA".
TEST_F(LineConnection, FailedSendOfGatheredLinesIsTheUsualErrorAndDropsTheRest) {
  transport.FailSendAfter(4, 10054);
  const TQlTCPConnection::WriteGathering gathering(connection);
  connection.WriteTextLine("RSET and more");
  connection.WriteTextLine("DATA");
  try {
    connection.FlushWrites();
    FAIL() << "no error";
  } catch (const EQlSocketError& error) {
    EXPECT_EQ(error.SocketErrorNumber(), 10054);
  }
  EXPECT_EQ(transport.Sent(), "RSET");
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_EQ(connection.GatheredCount(), 0);
}

// Closing the transport discards gathered bytes without sending them.
TEST_F(LineConnection, ClosingDropsWhatIsGathered) {
  const TQlTCPConnection::WriteGathering gathering(connection);
  connection.WriteTextLine("never sent");
  connection.CloseTransport();
  EXPECT_EQ(connection.GatheredCount(), 0);
  EXPECT_EQ(transport.SendCalls(), 0);
}

// A local subclass makes the protected AdoptIOHandler callable, so the connection can be handed a
// transport it owns.
TEST(LineConnectionOwnership, WritingAfterDropRaisesNotConnected) {
  struct Connection : TQlTCPConnection {
    using TQlTCPConnection::AdoptIOHandler;
  } connection;
  connection.AdoptIOHandler(std::make_unique<MemoryIOHandler>());
  std::vector<TQlStatus> statuses;
  connection.SetOnStatus(
      [&](TQlComponent&, TQlStatus status, const std::string&) { statuses.push_back(status); });
  // Dropping clears the handler and reports disconnecting, then disconnected; a later write throws
  // EQlNotConnected.
  connection.DropConnection();
  EXPECT_EQ(connection.IOHandler(), nullptr);
  EXPECT_EQ(statuses, (std::vector<TQlStatus>{TQlStatus::hsDisconnecting, TQlStatus::hsDisconnected}));
  EXPECT_THROW(connection.WriteTextLine("QUIT"), EQlNotConnected);
}

// Abort forwards to the transport; a connection without one returns without throwing.
TEST_F(LineConnection, AbortReachesTheTransport) {
  connection.Abort();
  EXPECT_TRUE(transport.Aborted());
  TQlTCPConnection unconnected;
  unconnected.Abort();  // no transport: nothing to do
}

// The direction is 'C' for lines the connection sends and 'S' for lines it receives, in the order
// they happen.
TEST_F(LineConnection, TraceShowsLinesBothWays) {
  std::vector<std::string> trace;
  connection.SetOnLineTrace([&](char direction, const std::string& line) {
    trace.push_back(std::string(1, direction) + ": " + line);
  });
  transport.Feed("250 ok\r\n");
  connection.ExchangeCommand("NOOP", 250);
  EXPECT_EQ(trace, (std::vector<std::string>{"C: NOOP", "S: 250 ok"}));
}

}  // namespace
}  // namespace quillet
