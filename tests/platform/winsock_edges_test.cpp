// The WinSock stand-in at its edges: name lengths too short for the address, addresses of a
// family the sockets do not speak, and a blocking call whose socket another thread closes.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/winsock.h"

namespace {

// A loopback listener and one connection through it, both ends blocking.
class SocketEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = platform::testing::ListenOnLoopback(false, &port_);
    ASSERT_NE(listener_, INVALID_SOCKET);
    far_ = platform::testing::ConnectToLoopback(false, port_);
    ASSERT_NE(far_, INVALID_SOCKET);
    near_ = platform::testing::AcceptWithin(listener_, 10000);
    ASSERT_NE(near_, INVALID_SOCKET);
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET far_ = INVALID_SOCKET;
  SOCKET near_ = INVALID_SOCKET;
  USHORT port_ = 0;
};

// A name length below the 16 bytes of an IPv4 address is refused whole, never answered with a
// cut address; accept refuses it before taking the connection, which stays queued.
TEST_F(SocketEdges, NameLengthsTooShortForTheAddressAreRefused) {
  enum class Call { SocketName, PeerName, Accept };
  const struct {
    Call call;
    int length;
  } cases[] = {
      {Call::SocketName, 4}, {Call::SocketName, 2}, {Call::SocketName, -1}, {Call::SocketName, 15},
      {Call::PeerName, 4},   {Call::PeerName, 2},   {Call::PeerName, -1},   {Call::PeerName, 15},
      {Call::Accept, 4},     {Call::Accept, 2},     {Call::Accept, -1},     {Call::Accept, 15},
  };
  // Non-blocking, so an accept that wrongly takes the waiting connection leaves the next ones
  // failing rather than waiting for ever.
  ULONG nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(listener_, FIONBIO, &nonBlocking), 0);
  const SOCKET waiting = platform::testing::ConnectToLoopback(false, port_);
  ASSERT_NE(waiting, INVALID_SOCKET);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << ", length " << c.length);
    sockaddr_in6 name;
    std::memset(&name, 0xA5, sizeof(name));
    int length = c.length;
    WSASetLastError(0);
    switch (c.call) {
      case Call::SocketName:
        EXPECT_EQ(getsockname(near_, reinterpret_cast<sockaddr*>(&name), &length), SOCKET_ERROR);
        break;
      case Call::PeerName:
        EXPECT_EQ(getpeername(near_, reinterpret_cast<sockaddr*>(&name), &length), SOCKET_ERROR);
        break;
      case Call::Accept:
        EXPECT_EQ(accept(listener_, reinterpret_cast<sockaddr*>(&name), &length), INVALID_SOCKET);
        break;
    }
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&name)[0], 0xA5) << "the name was written";
  }
  // The connection that waited through every refused accept is still there to take.
  sockaddr_in name{};
  int length = sizeof(name);
  const SOCKET taken = accept(listener_, reinterpret_cast<sockaddr*>(&name), &length);
  ASSERT_NE(taken, INVALID_SOCKET);
  EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
  EXPECT_EQ(ntohl(name.sin_addr.S_un.S_addr), INADDR_LOOPBACK);
}

TEST(SocketEdgesIpv6, NameLengthOfAnIpv4AddressIsTooShortForAnIpv6One) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  USHORT port = 0;
  const SOCKET listener = platform::testing::ListenOnLoopback(true, &port);
  if (listener == INVALID_SOCKET) {
    WSACleanup();
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  sockaddr_in6 name{};
  int length = sizeof(sockaddr_in);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&name), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  length = sizeof(name);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&name), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in6)));
  EXPECT_EQ(WSACleanup(), 0);
}

// An address of no family the sockets speak (AF_UNSPEC above all, which the host takes as "undo
// the connection") is refused, and the socket is as it was: connected, or not.
TEST_F(SocketEdges, AddressesOfAnUnspokenFamilyAreRefusedAndLeaveTheSocketAsItWas) {
  sockaddr_in unspecified{};
  unspecified.sin_family = AF_UNSPEC;
  unspecified.sin_port = htons(port_);
  unspecified.sin_addr.S_un.S_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in hostsInet6 = unspecified;
  hostsInet6.sin_family = 10;  // The host's own number for IPv6, which the platform's is not.

  const SOCKET fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(fresh, INVALID_SOCKET);
  const struct {
    const char* what;
    SOCKET s;
    bool bindIt;
    const sockaddr_in* address;
  } cases[] = {
      {"connect a connected socket, AF_UNSPEC", near_, false, &unspecified},
      {"connect a new socket, AF_UNSPEC", fresh, false, &unspecified},
      {"connect a new socket, family 10", fresh, false, &hostsInet6},
      {"bind a new socket, AF_UNSPEC", fresh, true, &unspecified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* name = reinterpret_cast<const sockaddr*>(c.address);
    WSASetLastError(0);
    EXPECT_EQ(c.bindIt ? bind(c.s, name, sizeof(sockaddr_in)) : connect(c.s, name, sizeof(sockaddr_in)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  }

  sockaddr_in peer{};
  int length = sizeof(peer);
  EXPECT_EQ(getpeername(near_, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  const char byte = 'k';
  ASSERT_EQ(send(near_, &byte, 1, 0), 1);
  char got = 0;
  EXPECT_EQ(recv(far_, &got, 1, 0), 1);
  EXPECT_EQ(got, 'k');

  length = sizeof(peer);
  EXPECT_EQ(getpeername(fresh, reinterpret_cast<sockaddr*>(&peer), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  // Neither bound nor connected by the refusals: the socket still connects as a new one does.
  sockaddr_in loopback = unspecified;
  loopback.sin_family = AF_INET;
  EXPECT_EQ(connect(fresh, reinterpret_cast<const sockaddr*>(&loopback), sizeof(loopback)), 0);
}

// True once the thread `thread` waits inside the system call `number` (or false after ten
// seconds), read from /proc: the blocked call the test is about has really begun to wait.
bool WaitsInSystemCall(pid_t thread, long number) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  for (int tries = 0; tries < 10000; ++tries) {
    std::ifstream file(path);
    long current = -1;
    if (file >> current && current == number) return true;
    Sleep(1);
  }
  return false;
}

// A blocking call on another thread, which must end when its socket is closed. `Rescue` ends it
// the ordinary way should the close not, so the test never hangs.
struct BlockedCall {
  const char* what;
  long systemCall;            // The host's call it waits in.
  std::function<int()> call;  // SOCKET_ERROR when it failed.
  SOCKET closed;              // The socket it waits on.
  std::function<void()> rescue;
};

class BlockedCallEdges : public SocketEdges {
 protected:
  // Runs `c.call` on a thread, closes its socket once it waits, and answers the error it ended
  // with (0 when it succeeded, -1 when it did not end within ten seconds).
  int ErrorOfCallEndedByClose(const BlockedCall& c) {
    std::atomic<pid_t> thread{0};
    std::promise<int> ended;
    std::future<int> result = ended.get_future();
    std::thread caller([&] {
      thread = static_cast<pid_t>(syscall(SYS_gettid));
      const int answer = c.call();
      ended.set_value(answer == SOCKET_ERROR ? WSAGetLastError() : 0);
    });
    while (thread.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitsInSystemCall(thread.load(), c.systemCall)) << "the call never began to wait";
    EXPECT_EQ(closesocket(c.closed), 0);
    const bool endedInTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!endedInTime) c.rescue();
    caller.join();
    return endedInTime ? result.get() : -1;
  }
};

TEST_F(BlockedCallEdges, ABlockingCallEndsInterruptedWhenAnotherThreadClosesItsSocket) {
  const BlockedCall cases[] = {
      {"recv", SYS_recvfrom,
       [this] {
         char byte;
         return recv(near_, &byte, 1, 0);
       },
       near_, [this] { closesocket(far_); }},
      {"accept", SYS_accept4,
       [this] { return accept(listener_, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; }, listener_,
       [this] { platform::testing::ConnectToLoopback(false, port_); }},
  };
  for (const BlockedCall& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOfCallEndedByClose(c), WSAEINTR);
  }
  // The closed sockets are gone for every later call.
  char byte;
  EXPECT_EQ(recv(near_, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(accept(listener_, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
