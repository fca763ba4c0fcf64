#pragma once
// The socket transport: one TCP client socket (SocketBinding), created by
// ConnectEndpoint and closed by CloseEndpoint. Used by one thread at a time;
// Abort may come from any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "net/IOHandler.h"
#include "net/SocketHandle.h"

namespace quillet {

class TQlIOHandlerSocket : public TQlIOHandler {
 public:
  TQlIOHandlerSocket();
  ~TQlIOHandlerSocket() override;

  // Releases the socket when one is held.
  void CloseEndpoint() override;
  // hsResolving status for a host that is no dotted quad or IPv6 literal,
  // resolution to every address of the host; then for each address in turn
  // until one connects: new stream socket of its family, local bind (boundIp
  // empty = any address, boundPort 0 = any port, portLow/portHigh a port range
  // when both are set), hsConnecting status, connect. The failure of the last
  // address is raised. timeLimit in ms: -1 or 0 waits until the system's
  // connect ends, a positive limit is shared by the addresses and raises
  // EQlConnectTimeout "Connect timed out." when it runs out. Raises EQlInvalidSocket, EQlCouldNotBindSocket, EQlSocketError (the
  // connect's or the lookup's error; 10053 after Abort). The socket stays
  // open after a failure: the caller closes it.
  void ConnectEndpoint(const std::string& host, int32_t port, const std::string& boundIp,
                       int32_t boundPort, int32_t portLow, int32_t portHigh,
                       int32_t timeLimit) override;
  bool HasOpenSocket() const override;
  // Creates SocketBinding on first use, otherwise clears its endpoint
  // (local address included).
  void PrepareBinding() override;
  // See TQlSocketHandle::WaitReadable; EQlConnClosedGracefully without a socket.
  bool WaitReadable(int32_t limit) override;
  // recv / send results unchanged; EQlClosedSocket "Disconnected." without a socket.
  int32_t ReceiveSome(void* block, int32_t size) override;
  int32_t SendSome(const void* block, int32_t size) override;
  // Thread-safe: a wait or connect in progress returns at once; later waits
  // report the end of the stream, sends fail with 10058 and connects with 10053.
  void Abort() override;
  bool Aborted() const { return aborted_.load(); }

  TQlSocketHandle* SocketBinding() const { return binding_.get(); }
  // False switches the Nagle delay off on the next connect.
  bool UseNagle() const { return useNagle_; }
  void SetUseNagle(bool useNagle) { useNagle_ = useNagle; }
  // Takes effect at once on an open socket too; a socket that refuses the
  // option keeps its limit (never raises, so a destructor may call it).
  void SetSendTimeLimit(int32_t limit) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct LocalEnd {
    std::string ip;
    int32_t port;
    int32_t portLow;
    int32_t portHigh;
  };

  TQlSocketHandle& Binding();
  static int32_t AttemptLimit(int32_t timeLimit, Clock::time_point deadline, size_t addressesLeft);
  void ConnectAddress(const std::string& address, int32_t port, const LocalEnd& local,
                      int32_t timeLimit);
  void SetCorked(bool corked);

  std::mutex bindingGuard_;  // the binding's creation against Abort
  std::unique_ptr<TQlSocketHandle> binding_;
  std::atomic<bool> aborted_{false};
  bool useNagle_ = true;
  bool corked_ = false;
  int32_t sendTimeLimit_ = 0;
};

}  // namespace quillet
