#include "tools/drellic/PieceWriter.h"

PieceWriter::PieceWriter(FileSystem::AtomicFileWriter &file) :
	m_file(file),
	m_thread([this] { Run(); })
{
}

PieceWriter::~PieceWriter()
{
	{
		std::unique_lock lock(m_lock);
		m_changed.wait(lock, [&] { return !m_busy; });
		m_stop = true;
	}
	m_changed.notify_all();
	m_thread.join();
}

void PieceWriter::Run()
{
	std::unique_lock lock(m_lock);
	for (;;) {
		m_changed.wait(lock, [&] { return m_busy || m_stop; });
		if (m_stop)
			return;
		// The piece is this thread's until m_busy drops.
		lock.unlock();
		const bool ok = m_file.Write(m_piece) && m_file.StartWriteBack();
		lock.lock();
		m_failed = m_failed || !ok;
		m_busy = false;
		m_changed.notify_all();
	}
}

bool PieceWriter::Take(HugeText &text)
{
	std::unique_lock lock(m_lock);
	m_changed.wait(lock, [&] { return !m_busy; });
	if (m_failed)
		return false;
	// The first time, the buffer that comes back must hold a piece as well as the one given.
	if (m_piece.capacity() < text.capacity())
		m_piece.reserve(text.capacity());
	m_piece.swap(text);
	m_busy = true;
	lock.unlock();
	m_changed.notify_all();
	return true;
}

bool PieceWriter::Write(std::string_view text)
{
	return Finish() && m_file.Write(text);
}

bool PieceWriter::Finish()
{
	std::unique_lock lock(m_lock);
	m_changed.wait(lock, [&] { return !m_busy; });
	return !m_failed;
}
