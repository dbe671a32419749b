// The plain socket functions: address texts and choices, and the guards of the datagram calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/socket/socket_api.h"
#include "net/support/raw_socket.h"

namespace {

// Puts the four numbers into memory in the order they are written, which is network order on any
// machine. On a little-endian one Quad(10, 1, 2, 3) is the number 0x0302010A.
uint32_t Quad(int a, int b, int c, int d) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                            static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
  uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

TEST(SocketApiTest, ParsesOnlyStrictDottedQuads) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when the text is accepted; for a refused text the test asks nothing about the
    // output.
    uint32_t address;
  } const cases[] = {
      {"10.1.2.3", true, Quad(10, 1, 2, 3)},
      {"255.255.255.255", true, Quad(255, 255, 255, 255)},
      {"0.0.0.0", true, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1..3.4", false, 0},
      {"0001.2.3.4", false, 0},
      {"localhost", false, 0},
      {"", false, 0},
  };
  // Strict means four parts of at most three digits with nothing behind them. Looser parsers such
  // as inet_aton take "1.2.3" as 1.2.0.3.
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(ParseDottedQuad(c.text, &address), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
  EXPECT_EQ(DottedText(Quad(192, 168, 0, 17)), "192.168.0.17");
}

TEST(SocketApiTest, NumericHostsNeedNoResolver) {
  EXPECT_EQ(kybnet_gethostbyname("10.1.2.3"), Quad(10, 1, 2, 3));
  EXPECT_EQ(kybnet_gethostbyname("127.0.0.1"), net_test::LoopbackAddress());
  // A missing or empty name gives 0, an ordinary return value, so callers have to check for it.
  EXPECT_EQ(kybnet_gethostbyname(nullptr), 0u);
  EXPECT_EQ(kybnet_gethostbyname(""), 0u);
}

TEST(SocketApiTest, LocalAddressSkipsUnreachableOnes) {
  struct Case {
    std::vector<uint32_t> list;
    uint32_t chosen;
  } const cases[] = {
      {{}, 0},
      {{Quad(127, 0, 0, 1), Quad(169, 254, 1, 2)}, Quad(127, 0, 0, 1)},
      {{Quad(127, 0, 0, 1), Quad(10, 0, 0, 5)}, Quad(10, 0, 0, 5)},
      {{Quad(0, 0, 0, 0), Quad(169, 254, 1, 2), Quad(192, 168, 1, 9)}, Quad(192, 168, 1, 9)},
      {{Quad(16, 9, 1, 1)}, Quad(16, 9, 1, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLocalAddress(c.list), c.chosen);
}

TEST(SocketApiTest, AddressTexts) {
  // One buffer size has to serve both families.
  char text[kAddressTextSize];
  const uint32_t address = Quad(10, 20, 30, 40);
  ASSERT_NE(kybnet_addrtostring(AddressFamily::kIPv4, &address, text), nullptr);
  EXPECT_STREQ(text, "10.20.30.40");
  const uint8_t v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_NE(kybnet_addrtostring(AddressFamily::kIPv6, v6, text), nullptr);
  EXPECT_STREQ(text, "::1");
  EXPECT_EQ(kybnet_addrtostring(AddressFamily::kIPv4, nullptr, text), nullptr);
}

TEST(SocketApiTest, DatagramCallsRefuseBadArgumentsWithoutSending) {
  uint16_t port = 0;
  // A real, bound receiver: if one of the refused calls below did send, its datagram would arrive
  // here.
  const net_test::RawSocket peer = net_test::RawUdp(&port);
  ASSERT_NE(peer, net_test::kNoRaw);
  const SocketHandle handle = kybsocket_create(false);
  ASSERT_NE(handle, kNoSocket);
  const uint8_t byte = 7;
  const uint32_t loopback = net_test::LoopbackAddress();
  EXPECT_EQ(kybsocket_sendtoip(kNoSocket, &byte, 1, loopback, port), 0);
  EXPECT_EQ(kybsocket_sendtoip(handle, nullptr, 1, loopback, port), 0);
  EXPECT_EQ(kybsocket_sendtoip(handle, &byte, 0, loopback, port), 0);
  EXPECT_EQ(kybsocket_sendtoip(handle, &byte, 1, 0, port), 0);
  EXPECT_EQ(kybsocket_sendtoip(handle, &byte, 1, loopback, 0), 0);
  EXPECT_EQ(kybsocket_sendto(handle, &byte, 1, nullptr, port), 0);
  // Checked once for all the refused calls together, before the good call puts a datagram in the
  // queue.
  EXPECT_FALSE(net_test::RawWaitReadable(peer, 50));

  EXPECT_EQ(kybsocket_sendto(handle, &byte, 1, "127.0.0.1", port), 1);
  ASSERT_TRUE(net_test::RawWaitReadable(peer, 5000));
  uint8_t got = 0;
  EXPECT_EQ(net_test::RawRecv(peer, &got, 1), 1);
  EXPECT_EQ(got, 7);

  uint8_t buffer[4];
  // Starting at 1 makes a write visible: a failed receive that cleared the sender would leave 0.
  uint32_t from = 1;
  uint16_t from_port = 1;
  // Bad arguments give 0, while a real socket error gives -1. The error code is worth reading only
  // after the second kind.
  EXPECT_EQ(kybsocket_recvfrom(kNoSocket, buffer, 4, &from, &from_port), 0);
  EXPECT_EQ(kybsocket_recvfrom(handle, nullptr, 4, &from, &from_port), 0);
  // Nothing queued on a non-blocking socket: an error, and the sender is left alone.
  EXPECT_EQ(kybsocket_recvfrom(handle, buffer, 4, &from, &from_port), -1);
  // The last error has to be read before another socket call can replace it.
  EXPECT_EQ(kybsocket_errorkind(kybsocket_lasterror()), SocketErrorKind::kWouldBlock);
  EXPECT_EQ(from, 1u);
  kybsocket_close(handle);
  net_test::RawClose(peer);
}

TEST(SocketApiTest, OpenCountFollowsCreateAndClose) {
  // Taken as a starting point, because the count covers the process and need not be 0 here.
  const int64_t before = kybsocket_opencount();
  const SocketHandle stream = kybsocket_create(true);
  const SocketHandle datagram = kybsocket_create(false);
  ASSERT_NE(stream, kNoSocket);
  ASSERT_NE(datagram, kNoSocket);
  EXPECT_EQ(kybsocket_opencount(), before + 2);
  EXPECT_TRUE(kybsocket_close(stream));
  // A handle closed already, or none, counts nothing off.
  EXPECT_FALSE(kybsocket_close(stream));
  EXPECT_FALSE(kybsocket_close(kNoSocket));
  EXPECT_EQ(kybsocket_opencount(), before + 1);
  EXPECT_TRUE(kybsocket_close(datagram));
  EXPECT_EQ(kybsocket_opencount(), before);
}

}  // namespace
