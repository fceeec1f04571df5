#pragma once
// Writes the pieces of a long text to a file on a thread of its own, so that copying them into
// the kernel and starting the disk's write-back overlap with making the next piece. The text's
// maker hands a full buffer over and gets the one written before back: two buffers in all, one
// being filled while the other is written.

#include "filesystem/AtomicFileWriter.h"
#include "tools/drellic/HugePageAllocator.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

class PieceWriter {
public:
	// file must outlive the writer and stay untouched while it works.
	explicit PieceWriter(FileSystem::AtomicFileWriter &file);
	~PieceWriter(); // waits for the piece in hand, then stops
	PieceWriter(const PieceWriter &) = delete;
	PieceWriter &operator=(const PieceWriter &) = delete;

	// Queues text for writing and gives back in it the buffer of the piece written before (its
	// contents are stale). False once a write failed: the file is then incomplete.
	bool Take(HugeText &text);
	// Writes text on the calling thread, after the queued piece.
	bool Write(std::string_view text);
	// Waits until every piece is written; false when a write failed.
	bool Finish();

private:
	void Run();

	FileSystem::AtomicFileWriter &m_file;
	std::mutex m_lock;
	std::condition_variable m_changed;
	HugeText m_piece; // the piece being written, while m_busy
	bool m_busy = false;
	bool m_failed = false;
	bool m_stop = false;
	std::thread m_thread; // last: started once everything above is ready
};
