#pragma once
// A small layer over datagram sockets, as head tracking uses them: IPv6 sockets in dual-stack
// mode, so that IPv4 peers appear as IPv4-mapped IPv6 addresses (::ffff:a.b.c.d), and one
// address record for both families. Results: 0 for success and -1 for failure unless stated.
// Everything runs on the calling thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>

struct NetAddress {
	std::array<uint8_t, 16> address = {}; // IPv6, network byte order
	uint16_t port = 0; // host byte order
};

namespace NetSocket {

	using Socket = int;
	constexpr Socket kNoSocket = -1; // descriptor 0 is a socket like any other

	int StartLibrary(); // nothing to do on this platform: always 0
	void StopLibrary();

	// A datagram socket of family AF_INET6, close-on-exec, dual stack, with the given buffer
	// sizes; kNoSocket on failure.
	Socket Create(int sendBuffer, int receiveBuffer);
	void Close(Socket &socket); // closes an open socket and sets it to kNoSocket
	// Binds to address, or to the IPv6 any-address and port 0 when address is null.
	int Bind(Socket socket, const NetAddress *address);
	int Connect(Socket socket, const NetAddress &address);
	int SetOption(Socket socket, int level, int option, const void *value, socklen_t length);
	int GetOption(Socket socket, int level, int option, void *value, socklen_t *length);
	int SetNonBlocking(Socket socket);
	// The IPv6-level option 67 (the traffic class here) set to 1.
	int SetIPv6Option67(Socket socket);
	// 1 when readable within the time-out, 0 on time-out, -1 on error.
	int WaitReadable(Socket socket, int milliseconds);
	// The byte count sent, or -1. to null: the connected peer.
	long Send(Socket socket, const NetAddress *to, const void *data, size_t length);
	// The byte count received, or -1; from (may be null) gets the sender (IPv4 mapped; another
	// family leaves it unchanged).
	long Receive(Socket socket, NetAddress *from, void *buffer, size_t size);
	// The same for the part of a buffer from offset on: the bytes offset..length of data are sent,
	// a datagram lands at buffer + offset with size - offset bytes of room. -1 when the offset
	// lies past the end.
	long SendAt(Socket socket, const NetAddress *to, const void *data, size_t offset, size_t length);
	long ReceiveAt(Socket socket, NetAddress *from, void *buffer, size_t offset, size_t size);
	int LocalAddress(Socket socket, NetAddress &out);

	int Compare(const NetAddress &a, const NetAddress &b); // 0 when address and port are equal
	// Text without ":" is dotted IPv4 (stored mapped), anything else IPv6.
	int Parse(NetAddress &out, const std::string &text);
	// Mapped addresses as dotted IPv4, others as IPv6 text; -1 when it does not fit.
	int Format(const NetAddress &address, char *buffer, size_t size);
	// The first IPv6 or IPv4 address of a host name; when the lookup fails, the name is parsed
	// as a literal address.
	int Resolve(NetAddress &out, const std::string &host);
	// The host name of an address, or its text when no name is known; -1 for other errors or
	// when the name does not fit with its terminating zero.
	int Reverse(const NetAddress &address, char *buffer, size_t size);

} // namespace NetSocket
