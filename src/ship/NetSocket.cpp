/*
 * Translates between NetAddress and the system's socket addresses and folds system call failures
 * into -1. The sockets are plain descriptors owned by the caller and nothing is kept between
 * calls, so the order is Create, then Bind or Connect, then sending and receiving, then Close.
 * Outgoing addresses pass through ToSockaddr and incoming ones through FromSockaddr, where IPv4
 * takes its mapped form.
 */
#include "ship/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace NetSocket {

	namespace {

		constexpr uint8_t kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };

		// The address bytes are already in network order and are copied as they are; only the port
		// is swapped. Flow label and scope id stay zero, as NetAddress has no place for them.
		sockaddr_in6 ToSockaddr(const NetAddress &address)
		{
			sockaddr_in6 sa = {};
			sa.sin6_family = AF_INET6;
			sa.sin6_port = htons(address.port);
			std::memcpy(&sa.sin6_addr, address.address.data(), 16);
			return sa;
		}

		void MapIPv4(NetAddress &out, const in_addr &ipv4)
		{
			std::memcpy(out.address.data(), kMappedPrefix, 12);
			std::memcpy(out.address.data() + 12, &ipv4, 4);
		}

		// Copies an IPv6 or IPv4 socket address into out; false for another family.
		bool FromSockaddr(NetAddress &out, const sockaddr *sa)
		{
			if (sa->sa_family == AF_INET6) {
				const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
				std::memcpy(out.address.data(), &in6->sin6_addr, 16);
				out.port = ntohs(in6->sin6_port);
				return true;
			}
			if (sa->sa_family == AF_INET) {
				const auto *in4 = reinterpret_cast<const sockaddr_in *>(sa);
				MapIPv4(out, in4->sin_addr);
				out.port = ntohs(in4->sin_port);
				return true;
			}
			// Nothing has been written to out at this point, which Receive relies on to leave the
			// sender unchanged.
			return false;
		}

		bool IsMapped(const NetAddress &address)
		{
			return std::memcmp(address.address.data(), kMappedPrefix, 12) == 0;
		}

	} // namespace

	int StartLibrary()
	{
		return 0;
	}

	void StopLibrary() {}

	Socket Create(int sendBuffer, int receiveBuffer)
	{
		Socket s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (s < 0)
			return kNoSocket;
		const int off = 0;
		// Dual stack has to be chosen before the socket is bound, and the system's default can be
		// either way, so it is set explicitly.
		if (setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0 ||
			setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)) != 0 ||
			setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer)) != 0) {
			Close(s);
			return kNoSocket;
		}
		return s;
	}

	void Close(Socket &socket)
	{
		if (socket >= 0)
			close(socket);
		// The reset makes a second Close on the same variable do nothing. Copies of the descriptor
		// held elsewhere keep the old number.
		socket = kNoSocket;
	}

	int Bind(Socket socket, const NetAddress *address)
	{
		// Port 0 lets the system pick a free port, which LocalAddress can then report.
		const sockaddr_in6 sa = ToSockaddr(address ? *address : NetAddress());
		return bind(socket, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0 ? 0 : -1;
	}

	int Connect(Socket socket, const NetAddress &address)
	{
		const sockaddr_in6 sa = ToSockaddr(address);
		// On a datagram socket this sends nothing: it fixes the peer that Send uses for a null
		// address and drops datagrams from others.
		return connect(socket, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) == 0 ? 0 : -1;
	}

	int SetOption(Socket socket, int level, int option, const void *value, socklen_t length)
	{
		return setsockopt(socket, level, option, value, length) == 0 ? 0 : -1;
	}

	int GetOption(Socket socket, int level, int option, void *value, socklen_t *length)
	{
		return getsockopt(socket, level, option, value, length) == 0 ? 0 : -1;
	}

	int SetNonBlocking(Socket socket)
	{
		// The present flags are read first so that setting O_NONBLOCK keeps the others.
		const int flags = fcntl(socket, F_GETFL, 0);
		if (flags < 0)
			return -1;
		return fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
	}

	int SetIPv6Option67(Socket socket)
	{
		const int on = 1;
		return SetOption(socket, IPPROTO_IPV6, 67, &on, sizeof(on));
	}

	int WaitReadable(Socket socket, int milliseconds)
	{
		// poll skips negative descriptors and would merely time out, so a closed socket is
		// reported here.
		if (socket < 0)
			return -1;
		// poll rather than select: it has no limit on the descriptor's number.
		pollfd p = { socket, POLLIN, 0 };
		// Zero milliseconds checks without waiting, and a negative value waits without limit.
		const int n = poll(&p, 1, milliseconds);
		if (n < 0)
			return -1;
		return n > 0 ? 1 : 0;
	}

	long Send(Socket socket, const NetAddress *to, const void *data, size_t length)
	{
		if (!to)
			return long(sendto(socket, data, length, 0, nullptr, 0));
		const sockaddr_in6 sa = ToSockaddr(*to);
		return long(sendto(socket, data, length, 0, reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)));
	}

	long Receive(Socket socket, NetAddress *from, void *buffer, size_t size)
	{
		sockaddr_storage sa = {};
		socklen_t length = sizeof(sa);
		const ssize_t n = recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr *>(&sa), &length);
		// A count of 0 is a valid empty datagram and still has a sender.
		if (n >= 0 && from)
			FromSockaddr(*from, reinterpret_cast<const sockaddr *>(&sa));
		return long(n);
	}

	long SendAt(Socket socket, const NetAddress *to, const void *data, size_t offset, size_t length)
	{
		// Without this check the unsigned length - offset would wrap to a huge count. Here length
		// is the end of the data, not a count: offset 4 and length 20 send 16 bytes.
		if (offset > length)
			return -1;
		return Send(socket, to, static_cast<const uint8_t *>(data) + offset, length - offset);
	}

	long ReceiveAt(Socket socket, NetAddress *from, void *buffer, size_t offset, size_t size)
	{
		if (offset > size)
			return -1;
		return Receive(socket, from, static_cast<uint8_t *>(buffer) + offset, size - offset);
	}

	int LocalAddress(Socket socket, NetAddress &out)
	{
		sockaddr_storage sa = {};
		socklen_t length = sizeof(sa);
		if (getsockname(socket, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
			return -1;
		FromSockaddr(out, reinterpret_cast<const sockaddr *>(&sa));
		return 0;
	}

	int Compare(const NetAddress &a, const NetAddress &b)
	{
		return a.address == b.address && a.port == b.port ? 0 : -1;
	}

	int Parse(NetAddress &out, const std::string &text)
	{
		if (text.find(':') == std::string::npos) {
			in_addr ipv4;
			// Parsing goes into a local first, so out is unchanged on failure. The port is not
			// touched in either family.
			if (inet_pton(AF_INET, text.c_str(), &ipv4) != 1)
				return -1;
			MapIPv4(out, ipv4);
			return 0;
		}
		in6_addr ipv6;
		if (inet_pton(AF_INET6, text.c_str(), &ipv6) != 1)
			return -1;
		std::memcpy(out.address.data(), &ipv6, 16);
		return 0;
	}

	int Format(const NetAddress &address, char *buffer, size_t size)
	{
		if (IsMapped(address))
			return inet_ntop(AF_INET, address.address.data() + 12, buffer, socklen_t(size)) ? 0 : -1;
		return inet_ntop(AF_INET6, address.address.data(), buffer, socklen_t(size)) ? 0 : -1;
	}

	int Resolve(NetAddress &out, const std::string &host)
	{
		addrinfo hints = {};
		// Naming one socket type keeps the lookup from listing each address once per type.
		hints.ai_socktype = SOCK_DGRAM;
		addrinfo *results = nullptr;
		bool found = false;
		if (getaddrinfo(host.c_str(), nullptr, &hints, &results) == 0) {
			const uint16_t port = out.port; // the lookup names no port
			for (const addrinfo *ai = results; ai && !found; ai = ai->ai_next)
				if (ai->ai_addrlen >= 16 && ai->ai_addr)
					found = FromSockaddr(out, ai->ai_addr);
			// FromSockaddr has overwritten the port with the lookup's, so the caller's is put
			// back.
			out.port = port;
			freeaddrinfo(results);
		}
		if (found)
			return 0;
		return Parse(out, host);
	}

	int Reverse(const NetAddress &address, char *buffer, size_t size)
	{
		const sockaddr_in6 sa = ToSockaddr(address);
		// NI_NAMEREQD makes a missing name an error instead of numeric text, so that Format writes
		// the text and mapped addresses come out dotted.
		const int result = getnameinfo(reinterpret_cast<const sockaddr *>(&sa), sizeof(sa), buffer, socklen_t(size), nullptr, 0, NI_NAMEREQD);
		if (result == EAI_NONAME)
			return Format(address, buffer, size);
		return result == 0 && std::memchr(buffer, 0, size) ? 0 : -1;
	}

} // namespace NetSocket
