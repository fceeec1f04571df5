#include "ship/HeadtrackingListener.h"

#include "core/IniConfig.h"
#include "core/Log.h"

#include <cmath>
#include <cstring>

namespace {

	constexpr int kSendBufferSize = 1024; // the listener sends nothing
	// Some systems charge every queued datagram several times its size against this: with 1 KiB
	// only the first two or three of a frame's datagrams would be kept and the newest dropped,
	// so the listener would lag behind the tracker. 64 KiB holds hundreds.
	constexpr int kReceiveBufferSize = 64 * 1024;
	constexpr char kDefaultHost[] = "127.0.0.1";

} // namespace

bool HeadtrackingListener::Start(const IniConfig &config)
{
	return Start(config.String("", "HeadtrackingIP", ""), config.ClampedInt("", "HeadtrackingPort", kDefaultPort, 0, 65535));
}

bool HeadtrackingListener::Start(const std::string &host, int port)
{
	Stop();
	if (NetSocket::StartLibrary() != 0) {
		Log::Error("Headtracking: Error initializing socket library");
		return false;
	}
	NetAddress address;
	if (!host.empty()) {
		if (NetSocket::Resolve(address, host) != 0) {
			Log::Error("Headtracking: Error setting hostname to {}", host);
			return false;
		}
	} else if (NetSocket::Parse(address, kDefaultHost) != 0) {
		Log::Error("Headtracking: error setting default address");
		return false;
	}
	address.port = uint16_t(port);

	char text[64] = {};
	NetSocket::Format(address, text, sizeof(text));
	Log::Info("Listening for headtracking packets on {}:{}", text, address.port);

	m_socket = NetSocket::Create(kSendBufferSize, kReceiveBufferSize);
	if (m_socket == NetSocket::kNoSocket) {
		Log::Error("Headtracking: Error creating UDP socket");
		return false;
	}
	if (NetSocket::Bind(m_socket, &address) != 0) {
		Log::Error("Headtracking: Error binding to UDP socket {}:{}", text, address.port);
		NetSocket::Close(m_socket);
		return false;
	}
	m_started = true;
	return true;
}

void HeadtrackingListener::Stop()
{
	if (!m_started)
		return;
	NetSocket::Close(m_socket);
	NetSocket::StopLibrary();
	m_started = false;
}

void HeadtrackingListener::Poll()
{
	if (!m_started)
		return;
	while (NetSocket::WaitReadable(m_socket, 0) == 1) {
		double datagram[6];
		const long n = NetSocket::Receive(m_socket, nullptr, datagram, kDatagramSize);
		if (n < 0)
			break;
		if (size_t(n) != kDatagramSize)
			continue;
		bool finite = true;
		for (double value : datagram)
			finite = finite && std::isfinite(value);
		// A NaN or infinite angle would end up in the camera's orientation.
		if (finite)
			std::memcpy(m_values.data(), datagram, kDatagramSize);
	}
}
