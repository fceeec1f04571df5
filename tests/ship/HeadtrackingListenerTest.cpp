// Head tracking over the loop-back interface: a sender socket of the same layer plays the tracker.

#include "ship/HeadtrackingListener.h"

#include "core/IniConfig.h"
#include "ship/NetSocket.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using TestSupport::LogCapture;

namespace {

	// Whether this machine can make IPv6 datagram sockets at all.
	bool HaveIPv6Sockets()
	{
		const int s = socket(AF_INET6, SOCK_DGRAM, 0);
		if (s < 0)
			return false;
		close(s);
		return true;
	}

	NetAddress Address(const std::string &text, uint16_t port)
	{
		NetAddress address;
		EXPECT_EQ(NetSocket::Parse(address, text), 0) << text;
		address.port = port;
		return address;
	}

	// A port on host that nothing is bound to right now; 0 when none can be had.
	uint16_t FreePort(const std::string &host = "127.0.0.1")
	{
		NetSocket::Socket s = NetSocket::Create(1024, 1024);
		NetAddress address = Address(host, 0);
		NetAddress bound;
		uint16_t port = 0;
		if (s != NetSocket::kNoSocket && NetSocket::Bind(s, &address) == 0 && NetSocket::LocalAddress(s, bound) == 0)
			port = bound.port;
		NetSocket::Close(s);
		return port;
	}

	// Plays the tracker: sends datagrams to the listener's address.
	class Tracker {
	public:
		explicit Tracker(NetAddress to) :
			m_to(to), m_socket(NetSocket::Create(65536, 1024)) {}
		~Tracker() { NetSocket::Close(m_socket); }

		void SendBytes(const std::vector<uint8_t> &bytes) { ASSERT_EQ(NetSocket::Send(m_socket, &m_to, bytes.data(), bytes.size()), long(bytes.size())); }
		void Send(const std::array<double, 6> &values, size_t size = 48)
		{
			std::vector<uint8_t> bytes(std::max<size_t>(size, 48));
			std::memcpy(bytes.data(), values.data(), 48);
			bytes.resize(size);
			SendBytes(bytes);
		}

	private:
		NetAddress m_to;
		NetSocket::Socket m_socket;
	};

	class HeadtrackingListenerTest : public ::testing::Test {
	protected:
		void SetUp() override
		{
			if (!HaveIPv6Sockets())
				GTEST_SKIP() << "no IPv6 sockets here: HeadtrackingListener.WithNoKeysListensOnLoopbackPort4242 checks the start failure";
		}
	};

} // namespace

// Without IPv6 sockets the listener cannot start, and says so; with them it listens on 4242,
// unless another program holds that port.
TEST(HeadtrackingListener, WithNoKeysListensOnLoopbackPort4242)
{
	LogCapture log;
	if (!HaveIPv6Sockets()) {
		HeadtrackingListener listener;
		EXPECT_FALSE(listener.Start(IniConfig()));
		EXPECT_EQ(log.Count("Listening for headtracking packets on 127.0.0.1:4242"), 1);
		EXPECT_EQ(log.Count("Headtracking: Error creating UDP socket"), 1);
		EXPECT_FALSE(listener.IsStarted());
		return;
	}
	// Whether anything else holds 4242 right now decides which of the two outcomes is right.
	NetSocket::Socket probe = NetSocket::Create(1024, 1024);
	NetAddress loopback = Address("127.0.0.1", 4242);
	const bool free = NetSocket::Bind(probe, &loopback) == 0;
	NetSocket::Close(probe);

	HeadtrackingListener listener;
	const IniConfig noKeys;
	EXPECT_EQ(listener.Start(noKeys), free);
	EXPECT_EQ(log.Count("Listening for headtracking packets on 127.0.0.1:4242"), 1);
	if (!free) {
		EXPECT_EQ(log.Count("Headtracking: Error binding to UDP socket 127.0.0.1:4242"), 1);
		return;
	}
	Tracker tracker(loopback);
	tracker.Send({ 1, 2, 3, 4, 5, 6 });
	listener.Poll();
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> { 1, 2, 3, 4, 5, 6 }));
}

TEST_F(HeadtrackingListenerTest, PollKeepsTheLastCompleteFiniteDatagram)
{
	const uint16_t port = FreePort();
	ASSERT_NE(port, 0);
	IniConfig config;
	config.SetInt("", "HeadtrackingPort", port);
	LogCapture log;
	HeadtrackingListener listener;
	ASSERT_TRUE(listener.Start(config));
	EXPECT_EQ(log.Count("Listening for headtracking packets on 127.0.0.1:" + std::to_string(port)), 1);
	Tracker tracker(Address("127.0.0.1", port));

	listener.Poll(); // nothing queued: nothing changes, no wait
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> {}));

	// Ten datagrams between two frames: the tenth wins.
	for (int i = 1; i <= 10; ++i)
		tracker.Send({ double(i), 0, 0, 10.0 * i, -1.5 * i, 0.25 });
	listener.Poll();
	const std::array<double, 6> tenth = { 10, 0, 0, 100, -15, 0.25 };
	EXPECT_EQ(listener.GetValues(), tenth);

	// Datagrams that must change nothing, each followed by nothing else.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case {
		const char *name;
		std::array<double, 6> values;
		size_t size;
	};
	const Case ignored[] = {
		{ "47 bytes", { 1, 2, 3, 4, 5, 6 }, 47 },
		{ "empty", { 1, 2, 3, 4, 5, 6 }, 0 },
		{ "NaN yaw", { 1, 2, 3, nan, 5, 6 }, 48 },
		{ "infinite roll", { 1, 2, 3, 4, 5, -inf }, 48 },
		{ "NaN position", { nan, 2, 3, 4, 5, 6 }, 48 },
	};
	for (const Case &c : ignored) {
		SCOPED_TRACE(c.name);
		tracker.Send(c.values, c.size);
		listener.Poll();
		EXPECT_EQ(listener.GetValues(), tenth);
	}

	// A longer datagram gives its first 48 bytes; an ignored one between two good ones does not
	// stop the draining.
	tracker.Send({ 7, 7, 7, 7, 7, 7 }, 60);
	listener.Poll();
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> { 7, 7, 7, 7, 7, 7 }));
	tracker.Send({ 8, 8, 8, 8, 8, 8 });
	tracker.Send({ 9, 9, 9, 9, 9, 9 }, 47);
	listener.Poll();
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> { 8, 8, 8, 8, 8, 8 }));

	// Stopped: the socket is closed and nothing more is read.
	listener.Stop();
	EXPECT_FALSE(listener.IsStarted());
	listener.Poll();
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> { 8, 8, 8, 8, 8, 8 }));
}

TEST_F(HeadtrackingListenerTest, ConfiguredIPv6LoopbackBindsOrSaysWhyNot)
{
	const uint16_t port = FreePort("::1");
	IniConfig config;
	config.SetString("", "HeadtrackingIP", "::1");
	config.SetInt("", "HeadtrackingPort", port ? port : 4243);
	LogCapture log;
	HeadtrackingListener listener;
	const bool started = listener.Start(config);
	const std::string where = "::1:" + std::to_string(port ? port : 4243);
	EXPECT_EQ(log.Count("Listening for headtracking packets on " + where), 1);
	EXPECT_EQ(started, port != 0); // no port on ::1 means no IPv6 loop-back here
	if (!started) {
		EXPECT_EQ(log.Count("Headtracking: Error binding to UDP socket " + where), 1);
		return;
	}
	Tracker tracker(Address("::1", port));
	tracker.Send({ 1, 1, 2, 3, 5, 8 });
	listener.Poll();
	EXPECT_EQ(listener.GetValues(), (std::array<double, 6> { 1, 1, 2, 3, 5, 8 }));
}

TEST_F(HeadtrackingListenerTest, BindFailureIsLoggedAndLeavesItStopped)
{
	const uint16_t port = FreePort();
	ASSERT_NE(port, 0);
	HeadtrackingListener first;
	ASSERT_TRUE(first.Start("127.0.0.1", port));
	LogCapture log;
	HeadtrackingListener second;
	EXPECT_FALSE(second.Start("", port));
	EXPECT_EQ(log.Count("Headtracking: Error binding to UDP socket 127.0.0.1:" + std::to_string(port)), 1);
	EXPECT_FALSE(second.IsStarted());
	second.Poll();
	EXPECT_EQ(second.GetValues(), (std::array<double, 6> {}));
}

TEST_F(HeadtrackingListenerTest, ReceiveReportsAnIPv4PeerMappedAndFormatsItDotted)
{
	NetSocket::Socket listener = NetSocket::Create(1024, 1024);
	const uint16_t port = FreePort();
	NetAddress at = Address("127.0.0.1", port);
	ASSERT_EQ(NetSocket::Bind(listener, &at), 0);

	// A plain IPv4 socket sends.
	const int ipv4 = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(ipv4, 0);
	sockaddr_in to = {};
	to.sin_family = AF_INET;
	to.sin_port = htons(port);
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(sendto(ipv4, "hello", 5, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 5);
	sockaddr_in sender = {};
	socklen_t length = sizeof(sender);
	ASSERT_EQ(getsockname(ipv4, reinterpret_cast<sockaddr *>(&sender), &length), 0);

	ASSERT_EQ(NetSocket::WaitReadable(listener, 1000), 1);
	char buffer[16] = {};
	NetAddress from;
	EXPECT_EQ(NetSocket::Receive(listener, &from, buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "hello");
	EXPECT_EQ(NetSocket::Compare(from, Address("127.0.0.1", ntohs(sender.sin_port))), 0);
	const std::array<uint8_t, 16> mapped = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1 };
	EXPECT_EQ(from.address, mapped);
	char text[64];
	ASSERT_EQ(NetSocket::Format(from, text, sizeof(text)), 0);
	EXPECT_STREQ(text, "127.0.0.1");
	EXPECT_EQ(NetSocket::WaitReadable(listener, 0), 0);
	close(ipv4);
	NetSocket::Close(listener);
}

TEST(NetSocket, SendAndReceiveAtAnOffsetAndSetIPv6Option67)
{
	if (!HaveIPv6Sockets())
		GTEST_SKIP() << "no IPv6 sockets here";
	NetSocket::Socket listener = NetSocket::Create(1024, 1024);
	NetSocket::Socket sender = NetSocket::Create(1024, 1024);
	const uint16_t port = FreePort();
	const NetAddress at = Address("127.0.0.1", port);
	ASSERT_EQ(NetSocket::Bind(listener, &at), 0);

	// Only the bytes from the offset go out, and they land from the offset on.
	const char data[] = "--hello";
	EXPECT_EQ(NetSocket::SendAt(sender, &at, data, 2, 7), 5);
	ASSERT_EQ(NetSocket::WaitReadable(listener, 1000), 1);
	char buffer[16];
	std::fill(std::begin(buffer), std::end(buffer), '#');
	NetAddress from;
	EXPECT_EQ(NetSocket::ReceiveAt(listener, &from, buffer, 3, 8), 5);
	EXPECT_EQ(std::string(buffer, 9), "###hello#");
	// A datagram longer than the room after the offset is cut to it.
	EXPECT_EQ(NetSocket::SendAt(sender, &at, data, 0, 7), 7);
	ASSERT_EQ(NetSocket::WaitReadable(listener, 1000), 1);
	EXPECT_EQ(NetSocket::ReceiveAt(listener, nullptr, buffer, 6, 10), 4);
	EXPECT_EQ(std::string(buffer, 10), "###hel--he");
	// An offset past the end sends and receives nothing.
	EXPECT_EQ(NetSocket::SendAt(sender, &at, data, 8, 7), -1);
	EXPECT_EQ(NetSocket::ReceiveAt(listener, nullptr, buffer, 11, 10), -1);
	EXPECT_EQ(NetSocket::WaitReadable(listener, 0), 0);

	int value = 0;
	socklen_t length = sizeof(value);
	ASSERT_EQ(NetSocket::GetOption(sender, IPPROTO_IPV6, 67, &value, &length), 0);
	EXPECT_EQ(value, 0);
	EXPECT_EQ(NetSocket::SetIPv6Option67(sender), 0);
	ASSERT_EQ(NetSocket::GetOption(sender, IPPROTO_IPV6, 67, &value, &length), 0);
	EXPECT_EQ(value, 1);
	EXPECT_EQ(NetSocket::SetIPv6Option67(NetSocket::kNoSocket), -1);
	NetSocket::Close(sender);
	NetSocket::Close(listener);
}

TEST(NetSocket, ParseAndFormatAddresses)
{
	struct Case {
		const char *text;
		int result;
		const char *formatted;
	};
	const Case cases[] = {
		{ "127.0.0.1", 0, "127.0.0.1" },
		{ "::1", 0, "::1" },
		{ "::ffff:10.1.2.3", 0, "10.1.2.3" },
		{ "fe80::1:2", 0, "fe80::1:2" },
		{ "256.0.0.1", -1, nullptr },
		{ "127.0.0", -1, nullptr },
		{ "::g", -1, nullptr },
		{ "", -1, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		NetAddress address;
		EXPECT_EQ(NetSocket::Parse(address, c.text), c.result);
		if (!c.formatted)
			continue;
		char text[64];
		ASSERT_EQ(NetSocket::Format(address, text, sizeof(text)), 0);
		EXPECT_STREQ(text, c.formatted);
	}
	NetAddress a = Address("10.0.0.1", 5), b = Address("10.0.0.1", 5);
	EXPECT_EQ(NetSocket::Compare(a, b), 0);
	b.port = 6;
	EXPECT_EQ(NetSocket::Compare(a, b), -1);
	char tiny[4];
	EXPECT_EQ(NetSocket::Format(a, tiny, sizeof(tiny)), -1); // does not fit
}

// No socket is -1: descriptor 0 is a socket like any other, and closing "no socket" closes
// nothing.
TEST(NetSocket, DescriptorZeroIsASocketAndNoSocketIsMinusOne)
{
	if (!HaveIPv6Sockets())
		GTEST_SKIP() << "no IPv6 sockets here";
	const int savedStdin = dup(0);
	ASSERT_GE(savedStdin, 0);
	close(0);
	NetSocket::Socket s = NetSocket::Create(1024, 1024);
	const bool gotZero = s == 0;
	NetSocket::Close(s);
	const bool zeroClosed = fcntl(0, F_GETFD) == -1;
	ASSERT_EQ(dup2(savedStdin, 0), 0);
	close(savedStdin);
	EXPECT_TRUE(gotZero);
	EXPECT_TRUE(zeroClosed);
	EXPECT_EQ(s, NetSocket::kNoSocket);

	// Closing no socket, and a listener that never started, leave descriptor 0 alone.
	NetSocket::Close(s);
	{
		HeadtrackingListener never;
		never.Stop();
	}
	EXPECT_NE(fcntl(0, F_GETFD), -1);
	EXPECT_EQ(NetSocket::WaitReadable(NetSocket::kNoSocket, 0), -1);
}
