#pragma once
// Listens for an external head tracker: UDP datagrams of six doubles in the machine's own byte
// order (elements 3, 4 and 5: yaw, pitch and roll in degrees; 0 to 2 a position nobody uses).
// Poll, once per frame, drains every queued datagram without waiting; the last complete one
// wins. A datagram shorter than 48 bytes, or holding a value that is not finite, is ignored; a
// longer one gives its first 48 bytes. Main thread only.

#include "ship/NetSocket.h"

#include <array>
#include <string>

class IniConfig;

class HeadtrackingListener {
public:
	static constexpr int kDefaultPort = 4242;
	static constexpr size_t kDatagramSize = 6 * sizeof(double);

	HeadtrackingListener() = default;
	~HeadtrackingListener() { Stop(); }
	HeadtrackingListener(const HeadtrackingListener &) = delete;
	HeadtrackingListener &operator=(const HeadtrackingListener &) = delete;

	// Binds host (empty: the loop-back address 127.0.0.1) and port; every failure is logged at
	// Error and leaves the listener stopped. Stops an earlier start first.
	bool Start(const std::string &host, int port);
	// Start with "HeadtrackingIP" (default empty) and "HeadtrackingPort" (default 4242).
	bool Start(const IniConfig &config);
	void Stop();
	void Poll();
	bool IsStarted() const { return m_started; }
	const std::array<double, 6> &GetValues() const { return m_values; }

private:
	std::array<double, 6> m_values = {};
	NetSocket::Socket m_socket = NetSocket::kNoSocket;
	bool m_started = false;
};
