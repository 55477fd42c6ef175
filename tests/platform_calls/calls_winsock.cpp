// Table entries of platform/winsock.h: start-up, sockets and their addresses, connections, data,
// and the notices to a window.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Builds one PlatformCall from the call's name as text, the header "winsock.h" and a lambda over
// the source and world; everything after the name becomes the lambda's body, so the commas inside
// an entry pass through the macro untouched, and [[maybe_unused]] keeps entries that use neither
// parameter quiet.
#define ENTRY(name, ...)                                                                                            \
  PlatformCall {                                                                                                    \
#name, "winsock.h", []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// A connected pair on the loopback address, and a listener with a connection waiting.
struct Connection {
  // `near` is the side that connected and `far` the side the listener accepted; the destructor
  // skips any still INVALID_SOCKET, so an entry that closes one of these itself must set that
  // field to INVALID_SOCKET, as the closesocket entry does, or it would be closed twice.
  SOCKET listener = INVALID_SOCKET, near = INVALID_SOCKET, far = INVALID_SOCKET;
  // Filled in by ListenOnLoopback through its pointer, so the listener must be made before
  // anything that connects to it.
  USHORT port = 0;
  // The order is fixed: listen first to learn the port, connect to that port, then accept the
  // connection just made, leaving `listener` with nothing more waiting.
  Connection() {
    listener = platform::testing::ListenOnLoopback(false, &port);
    near = platform::testing::ConnectToLoopback(false, port);
    far = platform::testing::AcceptWithin(listener, 5000);
  }
  // Closes each of the three sockets that is still valid, whatever state the entry left it in.
  ~Connection() {
    for (SOCKET socket : {listener, near, far})
      if (socket != INVALID_SOCKET) closesocket(socket);
  }
  // Copies are refused because two objects would close the same three sockets.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// Choice draws one of four cases: 1 gives INVALID_SOCKET, 2 gives zero, 3 gives a handle that was
// opened and closed again so it names no open socket, and any other draw gives `ordinary`; the
// caller still owns `ordinary` and must close it whatever is returned.
SOCKET DrawSocket(PlatformSource& s, const char* name, SOCKET ordinary) {
  switch (s.Choice(name, 4)) {
    case 1:
      return INVALID_SOCKET;
    case 2:
      return 0;
    case 3: {
      SOCKET closed = socket(AF_INET, SOCK_STREAM, 0);
      closesocket(closed);
      return closed;
    }
    default:
      return ordinary;
  }
}

// Port 0 lets a bind choose a free port; both port and address are put in network byte order.
sockaddr_in LoopbackAddress(USHORT port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.S_un.S_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// An address of the family the sweep draws, with its length, for bind and connect.
struct DrawnAddress {
  // A sockaddr_in6 is larger than a sockaddr_in, so a drawn length above sizeof(sockaddr_in) still
  // lies inside this object.
  sockaddr_in6 storage{};
  int length = 0;
  const sockaddr* pointer = nullptr;
};

// Starts from the IPv4 loopback address at `port`, replaces its family with a drawn one, copies it
// into the larger storage and draws the length from the two structures' sizes; the pointer may be
// drawn null, and it points into `drawn`, so the result must be used where it was returned and not
// copied elsewhere.
DrawnAddress DrawAddress(PlatformSource& s, USHORT port) {
  DrawnAddress drawn;
  sockaddr_in address = LoopbackAddress(port);
  address.sin_family = static_cast<SHORT>(s.Value("name.sin_family", {AF_INET, AF_UNSPEC, AF_INET6, 1, 3}));
  std::memcpy(&drawn.storage, &address, sizeof address);
  drawn.length = s.Length("nameLength", sizeof address, sizeof drawn.storage, true);
  drawn.pointer = s.Nullable("name", reinterpret_cast<const sockaddr*>(&drawn.storage));
  return drawn;
}

// A name written back into `capacity` bytes said to be `length`: refused when the length is short.
void CheckNameLength(int result, int lengthGiven, int lengthAfter) {
  // Reports only a call that answered 0 although the caller offered fewer bytes than a sockaddr_in
  // needs; for example a given length of 8 with result 0 is reported, whatever length came back.
  if (result == 0 && lengthGiven < static_cast<int>(sizeof(sockaddr_in)))
    ReportWrongResult("a name was written into " + std::to_string(lengthGiven) + " bytes, reported as " +
                      std::to_string(lengthAfter));
}

// A thread blocked in a call on a socket, which the socket's closing must end. A thread still
// blocked when the sweep stops waiting is left behind with the state it shares.
class BlockedCall {
 public:
  // The flag lives in a shared_ptr whose copy the thread holds, so a detached thread can still set
  // it after this object is gone.
  template <typename Call>
  explicit BlockedCall(Call call) : ended_(std::make_shared<std::atomic<bool>>(false)) {
    thread_ = std::thread([ended = ended_, call] {
      call();
      *ended = true;
    });
  }
  // True when the call ended within `seconds`.
  bool Ended(int seconds) {
    // Real time: the sweep's own Sleep moves the fake clock instead of waiting.
    for (int tenths = 0; tenths < seconds * 10 && !*ended_; ++tenths) usleep(100000);
    // join is reached only when the flag is set, so it cannot wait on a call that is still
    // blocked.
    if (*ended_) {
      thread_.join();
      return true;
    }
    // A std::thread still joinable at destruction ends the program, so a thread that did not end
    // is detached instead.
    thread_.detach();
    return false;
  }

 private:
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread thread_;
};

}  // namespace

// The table is built once, on the first call, and every later call returns the same vector.
const std::vector<PlatformCall>& WinsockCalls() {
  static const std::vector<PlatformCall> table = {
    ENTRY(WSAStartup, WSADATA data;
          const WORD version = static_cast<WORD>(s.Value("versionRequested", {0x0202, 0x0101, 0, 0x0303, 0xFFFF}));
          if (WSAStartup(version, s.Nullable("data", &data)) == 0) WSACleanup();),
    ENTRY(WSACleanup, WSADATA data; WSAStartup(MAKEWORD(2, 2), &data); WSACleanup();),
    ENTRY(WSAGetLastError, WSAGetLastError();),
    ENTRY(WSASetLastError, WSASetLastError(s.Int("error", WSAEWOULDBLOCK)); WSASetLastError(0);),
    ENTRY(socket, const int family = static_cast<int>(s.Value("family", {AF_INET, AF_INET6, AF_UNSPEC, 1, 3}));
          const int type = static_cast<int>(s.Value("type", {SOCK_STREAM, SOCK_DGRAM, 0, 3}));
          SOCKET made = socket(family, type, static_cast<int>(s.Value("protocol", {0, IPPROTO_TCP, IPPROTO_UDP, 255})));
          if (made != INVALID_SOCKET) closesocket(made);),
    ENTRY(bind, SOCKET own = socket(AF_INET, SOCK_STREAM, 0); SOCKET target = DrawSocket(s, "s", own);
          const DrawnAddress address = DrawAddress(s, 0); bind(target, address.pointer, address.length);
          closesocket(own);),
    ENTRY(listen, SOCKET own = socket(AF_INET, SOCK_STREAM, 0); sockaddr_in address = LoopbackAddress(0);
          bind(own, reinterpret_cast<sockaddr*>(&address), sizeof address); SOCKET target = DrawSocket(s, "s", own);
          listen(target, s.Int("backlog", 4)); closesocket(own);),
    // To a listener of the loopback address (a connection is made at once, or refused), of each family.
    ENTRY(
        connect, USHORT port = 0; SOCKET listener = platform::testing::ListenOnLoopback(false, &port);
        SOCKET own = socket(AF_INET, SOCK_STREAM, 0); SOCKET target = DrawSocket(s, "s", own);
        const DrawnAddress address = DrawAddress(s, port);
        const int result = connect(target, address.pointer, address.length); if (result == 0 && target == own) {
          // Checked only when the entry's own socket was the target and connect answered 0; a
          // connected socket must then have a peer.
          sockaddr_in peer{};
          int length = sizeof peer;
          if (getpeername(own, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            ReportWrongResult("connect answered 0 and the socket has no peer");
        } closesocket(own);
        closesocket(listener);),
    ENTRY(
        accept, Connection connection; SOCKET waiting = platform::testing::ConnectToLoopback(false, connection.port);
        ULONG nonBlocking = 1; ioctlsocket(connection.listener, FIONBIO, &nonBlocking);
        SOCKET target = DrawSocket(s, "s", connection.listener); sockaddr_in address{};
        const int lengthGiven = s.Length("addressLength", sizeof address, sizeof address, true);
        int length = lengthGiven; sockaddr* addressOut = s.Nullable("address", reinterpret_cast<sockaddr*>(&address));
        int* lengthOut = s.Nullable("addressLength", &length); SOCKET accepted = accept(target, addressOut, lengthOut);
        if (accepted != INVALID_SOCKET) {
          // accept already succeeded here, so 0 is passed as the result; the check needs both the
          // address and the length to have been given.
          if (addressOut && lengthOut) CheckNameLength(0, lengthGiven, length);
          // `waiting` is closed after the branch whether or not accept took it, so an accepted
          // socket is the only extra one to close.
          closesocket(accepted);
        } closesocket(waiting);),
    ENTRY(recv, Connection connection; send(connection.far, "sweep", 5, 0); char buffer[16];
          SOCKET target = DrawSocket(s, "s", connection.near); char* out = s.Nullable("buffer", buffer);
          const int length = s.Length("length", 16, 16, true); ULONG nonBlocking = 1;
          ioctlsocket(connection.near, FIONBIO, &nonBlocking);
          recv(target, out, length, static_cast<int>(s.Value("flags", {0, MSG_PEEK, 1, 4})));),
    ENTRY(send, Connection connection; const char bytes[16] = "sweep";
          SOCKET target = DrawSocket(s, "s", connection.near); const char* in = s.Nullable("buffer", bytes);
          const int length = s.Length("length", 5, 16, true);
          send(target, in, length, static_cast<int>(s.Value("flags", {0, MSG_PEEK, 1, 4})));),
    ENTRY(shutdown, Connection connection; SOCKET target = DrawSocket(s, "s", connection.near);
          shutdown(target, static_cast<int>(s.Value("how", {SD_BOTH, SD_RECEIVE, SD_SEND})));),
    // Of a socket another thread waits in: the wait ends with an error, as the socket goes.
    ENTRY(
        closesocket, SOCKET own = socket(AF_INET, SOCK_STREAM, 0); SOCKET target = DrawSocket(s, "s", own);
        const int blocked = s.Choice("s (another thread waits in it)", 3); if (blocked == 0) {
          // Draw 0 only closes the target; when that failed or the target was another handle,
          // `own` is still open and is closed here, and when `own` itself was closed it is not
          // closed again.
          if (closesocket(target) != 0 || target != own) closesocket(own);
          // Ends the entry early, before a Connection is made for the blocked draws.
          return;
        } closesocket(own);
        Connection connection; SOCKET waitedOn = blocked == 1 ? connection.near : connection.listener;
        BlockedCall call([waitedOn, blocked] {
          // The main thread sleeps 0.2 s so this thread is most likely inside its call, then
          // closes the socket and sets the matching Connection field to INVALID_SOCKET so its
          // destructor skips it.
          char byte;
          // Draw 1 waits in recv on `near`, which nothing has written to; draw 2 waits in accept
          // on the listener, whose only connection was accepted when Connection was built.
          if (blocked == 1) {
            recv(waitedOn, &byte, 1, 0);
          } else if (SOCKET accepted = accept(waitedOn, nullptr, nullptr); accepted != INVALID_SOCKET) {
            // Any socket accept did return is closed here.
            closesocket(accepted);
          }
        });
        usleep(200000); closesocket(waitedOn); if (blocked == 1) connection.near = INVALID_SOCKET;
        else connection.listener = INVALID_SOCKET; if (!call.Ended(10))
            ReportWrongResult(blocked == 1 ? "a recv another thread waits in goes on after its socket's closing"
                                           : "an accept another thread waits in goes on after its socket's closing");),
    ENTRY(ioctlsocket, SOCKET own = socket(AF_INET, SOCK_STREAM, 0); SOCKET target = DrawSocket(s, "s", own);
          const LONG command = static_cast<LONG>(s.Value("command", {FIONBIO, FIONREAD, 0, 0x8004667D}));
          ULONG argument = s.Unsigned("argument", 1); ioctlsocket(target, command, s.Nullable("argument", &argument));
          closesocket(own);),
    ENTRY(getpeername, Connection connection; SOCKET target = DrawSocket(s, "s", connection.near); sockaddr_in6 name{};
          const int lengthGiven = s.Length("nameLength", sizeof(sockaddr_in), sizeof name, true);
          int length = lengthGiven; sockaddr* nameOut = s.Nullable("name", reinterpret_cast<sockaddr*>(&name));
          int* lengthOut = s.Nullable("nameLength", &length);
          const int result = getpeername(target, nameOut, lengthOut);
          if (nameOut && lengthOut) CheckNameLength(result, lengthGiven, length);),
    ENTRY(getsockname, Connection connection; SOCKET target = DrawSocket(s, "s", connection.near); sockaddr_in6 name{};
          const int lengthGiven = s.Length("nameLength", sizeof(sockaddr_in), sizeof name, true);
          int length = lengthGiven; sockaddr* nameOut = s.Nullable("name", reinterpret_cast<sockaddr*>(&name));
          int* lengthOut = s.Nullable("nameLength", &length);
          const int result = getsockname(target, nameOut, lengthOut);
          if (nameOut && lengthOut) CheckNameLength(result, lengthGiven, length);),
    ENTRY(WSAAsyncSelect, SOCKET own = socket(AF_INET, SOCK_STREAM, 0); SOCKET target = DrawSocket(s, "s", own);
          HWND window = DrawWindow(s, "window", w); const UINT message = s.Unsigned("message", WM_USER + 1);
          const LONG events = static_cast<LONG>(
              s.Value("events", {FD_READ | FD_CLOSE, 0, FD_WRITE, FD_OOB, FD_ACCEPT, FD_CONNECT, 0x3F, 0x40}));
          WSAAsyncSelect(target, window, message, events); closesocket(own); MSG msg;
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    ENTRY(htons, htons(static_cast<USHORT>(s.Unsigned("value", 80)));),
    ENTRY(htonl, htonl(s.Unsigned("value", 80));),
    ENTRY(ntohs, ntohs(static_cast<USHORT>(s.Unsigned("value", 80)));),
    ENTRY(ntohl, ntohl(s.Unsigned("value", 80));),
  };
  // The same vector on every call, shared by all callers.
  return table;
}

}  // namespace platform_calls
