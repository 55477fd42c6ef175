// The WinSock stand-in's asynchronous selection: which events are posted, and when they are posted
// again.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "platform/user.h"
#include "platform/winsock.h"

namespace {

// The message number every socket in these tests is selected with; TakeEvents and the filler loop
// tell socket events from other queued messages by this number alone.
constexpr UINT kSocketMessage = WM_USER + 261;

// Handles nothing of its own: the tests never dispatch, they take socket messages straight off the
// queue with PeekMessageA.
LRESULT QuietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// One posted selection split as WSAGETSELECTEVENT and WSAGETSELECTERROR split lParam; equality
// compares both, so a refused connect differs from a successful one.
struct Event {
  int event;
  int error;
  bool operator==(const Event& other) const { return event == other.event && error == other.error; }
};

class AsyncSelect : public ::testing::Test {
 protected:
  // Each test gets a fresh WinSock start, a hidden window and an IPv4 loopback listener on port_;
  // a failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    platform::testing::UseDummyVideoDriver();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = QuietWindowProc;
    windowClass.lpszClassName = "ZyvelAsyncSelectTest";
    // Fails when an earlier test already registered the class; the result is ignored because that
    // class has the same procedure.
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, "ZyvelAsyncSelectTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    listener_ = platform::testing::ListenOnLoopback(false, &port_);
    ASSERT_NE(listener_, INVALID_SOCKET);
  }
  void TearDown() override {
    // Expects exactly one cleanup to match the one WSAStartup made in SetUp.
    EXPECT_EQ(WSACleanup(), 0);
    DestroyWindow(window_);
  }

  // The events posted for `s` that one round of message retrieval finds.
  std::vector<Event> TakeEvents(SOCKET s) {
    std::vector<Event> events;
    MSG msg;
    // Messages for other sockets are taken off the queue too and dropped, so they cannot surface
    // in a later round.
    while (PeekMessageA(&msg, window_, kSocketMessage, kSocketMessage, PM_REMOVE))
      if (msg.wParam == s) events.push_back({WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
    return events;
  }
  // Retrieves messages until some event for `s` comes (at most 10 s).
  std::vector<Event> WaitForEvents(SOCKET s) {
    const DWORD start = GetTickCount();
    for (;;) {
      std::vector<Event> events = TakeEvents(s);
      // After about 10 s an empty vector comes back, which fails the caller's comparison with the
      // expected events.
      if (!events.empty() || GetTickCount() - start > 10000) return events;
      Sleep(1);
    }
  }

  HWND window_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  USHORT port_ = 0;
};

TEST_F(AsyncSelect, ReadIsPostedAgainOnlyAfterARecvThatLeavesData) {
  SOCKET far = platform::testing::ConnectToLoopback(false, port_);
  SOCKET near = platform::testing::AcceptWithin(listener_, 10000);
  ASSERT_NE(near, INVALID_SOCKET);
  ASSERT_EQ(WSAAsyncSelect(near, window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
  // A newly selected connected socket reports once, straight away, that it can write.
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_WRITE, 0}}));

  const char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(platform::testing::WriteBytes(far, bytes, 10));
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_READ, 0}}));
  // The pause gives a repost time to arrive if one were coming; without a recv none should.
  Sleep(5);
  EXPECT_TRUE(TakeEvents(near).empty()) << "no recv yet: not posted again";

  char got[10];
  // Peeking 4 of the 10 bytes leaves all 10 queued, so FD_READ comes again; reading all 10 empties
  // the socket and nothing more is posted.
  ASSERT_EQ(recv(near, got, 4, MSG_PEEK), 4);
  EXPECT_EQ(TakeEvents(near), (std::vector<Event>{{FD_READ, 0}})) << "data remains after the peek";
  ASSERT_EQ(recv(near, got, 10, 0), 10);
  EXPECT_TRUE(TakeEvents(near).empty());
  EXPECT_EQ(recv(near, got, 10, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_EQ(closesocket(far), 0);
  // Closing the far end posts FD_CLOSE once, with error 0.
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_CLOSE, 0}}));
  Sleep(5);
  EXPECT_TRUE(TakeEvents(near).empty()) << "the close is posted once";
}

TEST_F(AsyncSelect, WriteIsPostedAgainAfterASendThatWouldHaveBlocked) {
  SOCKET far = platform::testing::ConnectToLoopback(false, port_);
  SOCKET near = platform::testing::AcceptWithin(listener_, 10000);
  ASSERT_NE(near, INVALID_SOCKET);
  ASSERT_EQ(WSAAsyncSelect(near, window_, kSocketMessage, FD_WRITE), 0);
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_WRITE, 0}}));

  // Sends 64 KiB blocks until one would block; the 1 GiB bound ends the loop with a failure if
  // blocking never comes.
  std::vector<char> block(65536, 'x');
  long long queued = 0;
  for (;;) {
    int sent = send(near, block.data(), static_cast<int>(block.size()), 0);
    if (sent == SOCKET_ERROR) break;
    queued += sent;
    ASSERT_LT(queued, 1LL << 30);
  }
  // The would-block failure is what re-enables FD_WRITE; while the buffers stay full nothing is
  // posted.
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_TRUE(TakeEvents(near).empty());
  // Draining every queued byte at the far end frees room, so FD_WRITE is posted again.
  while (queued > 0) {
    int got = recv(far, block.data(), static_cast<int>(block.size()), 0);
    ASSERT_GT(got, 0);
    queued -= got;
  }
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_WRITE, 0}}));
  closesocket(far);
}

TEST_F(AsyncSelect, ANonBlockingConnectReportsItsOutcome) {
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Selected before connect, so a connect that completes at once still reports through the window.
  ASSERT_EQ(WSAAsyncSelect(client, window_, kSocketMessage, FD_CONNECT | FD_WRITE), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.S_un.S_addr = htonl(INADDR_LOOPBACK);
  const int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  EXPECT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
  // FD_CONNECT and FD_WRITE may arrive in one round or two, so a second wait is made when only one
  // came.
  std::vector<Event> events = WaitForEvents(client);
  if (events.size() == 1) {
    std::vector<Event> more = WaitForEvents(client);
    events.insert(events.end(), more.begin(), more.end());
  }
  EXPECT_EQ(events, (std::vector<Event>{{FD_CONNECT, 0}, {FD_WRITE, 0}}));

  // Nothing listens on the closed listener's port any more.
  ASSERT_EQ(closesocket(listener_), 0);
  // With the listener closed the same port refuses: exactly one FD_CONNECT carrying
  // WSAECONNREFUSED, and no FD_CLOSE although it was selected.
  SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(WSAAsyncSelect(refused, window_, kSocketMessage, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
  connect(refused, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  EXPECT_EQ(WaitForEvents(refused), (std::vector<Event>{{FD_CONNECT, WSAECONNREFUSED}}));
  Sleep(5);
  EXPECT_TRUE(TakeEvents(refused).empty());
}

TEST_F(AsyncSelect, AnAcceptedSocketTakesOverTheListenersSelection) {
  // FD_READ is selected on the listener so the accepted socket inherits it; near never gets its
  // own WSAAsyncSelect call.
  ASSERT_EQ(WSAAsyncSelect(listener_, window_, kSocketMessage, FD_ACCEPT | FD_READ), 0);
  SOCKET far = platform::testing::ConnectToLoopback(false, port_);
  EXPECT_EQ(WaitForEvents(listener_), (std::vector<Event>{{FD_ACCEPT, 0}}));
  SOCKET near = accept(listener_, nullptr, nullptr);
  ASSERT_NE(near, INVALID_SOCKET);
  char byte = 7;
  ASSERT_TRUE(platform::testing::WriteBytes(far, &byte, 1));
  EXPECT_EQ(WaitForEvents(near), (std::vector<Event>{{FD_READ, 0}}));
  char got[4];
  EXPECT_EQ(recv(near, got, 4, 0), 1);
  EXPECT_EQ(recv(near, got, 4, 0), SOCKET_ERROR) << "non-blocking like its listener";
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// The pass over every socket finds what no call re-enables (data and a close on a socket nobody
// touches); it must come even when some message always waits in the queue.
TEST_F(AsyncSelect, DataAndACloseArePostedWhileAMessageAlwaysWaits) {
  // A message of another number that keeps the queue from ever running dry.
  constexpr UINT kFiller = WM_USER + 1;
  SOCKET far = platform::testing::ConnectToLoopback(false, port_);
  SOCKET near = platform::testing::AcceptWithin(listener_, 10000);
  ASSERT_NE(near, INVALID_SOCKET);
  ASSERT_EQ(WSAAsyncSelect(near, window_, kSocketMessage, FD_READ | FD_CLOSE), 0);
  EXPECT_TRUE(TakeEvents(near).empty());

  ASSERT_TRUE(PostMessageA(window_, kFiller, 0, 0));
  const char byte = 7;
  ASSERT_TRUE(platform::testing::WriteBytes(far, &byte, 1));
  ASSERT_EQ(closesocket(far), 0);
  // One message taken at a time, as a frame loop does; the filler goes back each time it is taken.
  std::vector<Event> events;
  const DWORD start = GetTickCount();
  while ((events.empty() || events.back().event != FD_CLOSE) && GetTickCount() - start < 10000) {
    MSG msg;
    // Because the filler is reposted each time it is taken, the queue always holds a message and
    // this peek must find one.
    ASSERT_TRUE(PeekMessageA(&msg, window_, 0, 0, PM_REMOVE));
    if (msg.message == kFiller) {
      ASSERT_TRUE(PostMessageA(window_, kFiller, 0, 0));
    }
    if (msg.message == kSocketMessage && msg.wParam == near)
      events.push_back({WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
  }
  // The data event comes before the close, each once.
  EXPECT_EQ(events, (std::vector<Event>{{FD_READ, 0}, {FD_CLOSE, 0}}));
}

// Runs without WSAStartup: socket calls and WSACleanup fail with WSANOTINITIALISED, while
// byte-order helpers still work, e.g. htons swaps 0x1234 to 0x3412 and htonl turns 0x01020304 into
// 0x04030201.
TEST(WinsockStart, CallsBeforeStartUpFailWithNotInitialised) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(s, INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  char byte;
  // 0x100 is a handle no call created; the error asked for is still WSANOTINITIALISED.
  EXPECT_EQ(recv(0x100, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
  EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
}

}  // namespace
