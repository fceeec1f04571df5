#include "game/SaveGameManager.h"

#include "core/GZip.h"
#include "core/JsonUtils.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"
#include "game/ParallelCborDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

	const char *const kSaveFolder = "savefiles";

	bool s_saving = false; // a save is being written (main thread only)

	// zlib's raw deflate with the settings gzip::CompressGZip uses (level 6, 32 KiB window,
	// memory level 8): a save compressed piece by piece has the bytes of one compressed at once.
	constexpr int kDeflateLevel = 6;
	constexpr int kRawWindowBits = -15;
	constexpr int kDeflateMemLevel = 8;
	constexpr size_t kChunkSize = size_t(1) << 20; // bytes of CBOR handed over at a time

	void AppendLE(std::string &out, uint32_t value, int bytes)
	{
		for (int i = 0; i < bytes; ++i)
			out.push_back(char((value >> (8 * i)) & 0xff));
	}

	// One gzip member written to a file while its content is still being made. The compressing
	// thread, which sets the pace of a save, does nothing but deflate: the content's pieces come
	// in buffers that go back to the producer for reuse (no allocation or freeing on that thread,
	// which would contend with the producer freeing the document), and the compressed bytes are
	// written to the file by the producer's thread. The header and trailer are those of
	// gzip::CompressGZip, and the deflate stream has the bytes of one made in a single call.
	class GZipPipe {
	public:
		explicit GZipPipe(FileSystem::AtomicFileWriter &out) :
			m_out(out) {}
		~GZipPipe() { Stop(false); }
		GZipPipe(const GZipPipe &) = delete;
		GZipPipe &operator=(const GZipPipe &) = delete;

		// Writes the header naming fileName; false when zlib cannot start or the header cannot be
		// written. The compressing thread starts with the first piece.
		bool Start(const std::string &fileName)
		{
			if (deflateInit2(&m_zs, kDeflateLevel, Z_DEFLATED, kRawWindowBits, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
				return false;
			m_zlibOpen = true;
			std::string header("\x1f\x8b\x08\x0a\x00\x00\x00\x00\x00\xff", 10); // FNAME | FHCRC, no time, unknown OS
			header += fileName;
			header.push_back('\0');
			AppendLE(header, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(header.data()), uInt(header.size()))) & 0xffff, 2);
			if (!m_out.Write(header))
				return false;
			m_started = true;
			return true;
		}

		// An empty buffer for the next piece, with the room of an earlier one when there is one.
		std::string TakeBuffer() { return TakeSpare(m_spareInput, kChunkSize + 64); }

		// Hands over the next piece of the content; its CRC is taken here, on the producer's
		// side. Compressed bytes that are ready meanwhile are written out.
		void Push(std::string &&chunk)
		{
			m_crc = uint32_t(crc32_z(m_crc, reinterpret_cast<const Bytef *>(chunk.data()), chunk.size()));
			m_size += chunk.size();
			{
				std::lock_guard<std::mutex> lock(m_mutex);
				m_input.push_back(std::move(chunk));
			}
			// The thread starts with its first piece at hand: woken from a wait instead, it
			// would tend to be placed on this thread's processor and share it with the encoding.
			if (!m_thread.joinable())
				StartThread();
			else
				m_inputReady.notify_one();
			WriteOutput(false);
		}

		// Compresses what is left while writing what comes out, then the trailer; false when
		// compressing or writing failed.
		bool Finish()
		{
			if (!m_started)
				return false;
			// With nothing pushed the thread still writes the end of an empty stream.
			if (!m_thread.joinable() && !m_ended)
				StartThread();
			{
				std::lock_guard<std::mutex> lock(m_mutex);
				m_ended = true;
			}
			m_inputReady.notify_one();
			WriteOutput(true);
			Stop(true);
			if (m_failed || m_writeFailed)
				return false;
			std::string trailer;
			AppendLE(trailer, m_crc, 4);
			AppendLE(trailer, uint32_t(m_size), 4);
			return m_out.Write(trailer);
		}

	private:
		void StartThread()
		{
			m_thread = std::thread([this] { Run(); });
		}

		void Stop(bool complete)
		{
			// A pipe given up on (an exception while encoding) compresses nothing more.
			if (m_thread.joinable()) {
				{
					std::lock_guard<std::mutex> lock(m_mutex);
					m_ended = true;
					m_abandoned = !complete;
				}
				m_inputReady.notify_one();
				m_thread.join();
			}
			if (m_zlibOpen) {
				deflateEnd(&m_zs);
				m_zlibOpen = false;
			}
		}

		// Writes the compressed buffers that are ready; with untilDone, waits for more until the
		// compressing thread has finished. Each written buffer goes back to that thread.
		void WriteOutput(bool untilDone)
		{
			for (;;) {
				std::deque<std::string> ready;
				{
					std::unique_lock<std::mutex> lock(m_mutex);
					if (untilDone)
						m_outputReady.wait(lock, [this] { return m_compressed || !m_output.empty(); });
					ready.swap(m_output);
					if (ready.empty())
						return;
				}
				for (std::string &bytes : ready)
					if (!m_writeFailed && !m_out.Write(bytes))
						m_writeFailed = true;
				std::lock_guard<std::mutex> lock(m_mutex);
				for (std::string &bytes : ready)
					m_spareOutput.push_back(std::move(bytes));
			}
		}

		void Run()
		{
			std::string chunk;
			std::string output = NextOutputBuffer();
			for (;;) {
				bool last = false;
				{
					std::unique_lock<std::mutex> lock(m_mutex);
					if (chunk.capacity() >= kChunkSize)
						m_spareInput.push_back(std::move(chunk));
					m_inputReady.wait(lock, [this] { return m_ended || !m_input.empty(); });
					chunk = std::string();
					if (m_abandoned)
						return;
					if (!m_input.empty()) {
						chunk = std::move(m_input.front());
						m_input.pop_front();
					}
					last = m_ended && m_input.empty();
				}
				if (!m_failed && !Compress(chunk, last ? Z_FINISH : Z_NO_FLUSH, output))
					m_failed = true;
				if (last) {
					if (!output.empty())
						HandOver(output);
					std::lock_guard<std::mutex> lock(m_mutex);
					m_compressed = true;
					m_outputReady.notify_one();
					return;
				}
			}
		}

		// Deflates chunk into output, handing each filled buffer over to be written.
		bool Compress(const std::string &chunk, int flush, std::string &output)
		{
			m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.data()));
			m_zs.avail_in = uInt(chunk.size());
			for (;;) {
				const size_t used = output.size();
				output.resize(output.capacity());
				m_zs.next_out = reinterpret_cast<Bytef *>(output.data() + used);
				m_zs.avail_out = uInt(output.size() - used);
				const int rc = deflate(&m_zs, flush);
				output.resize(output.size() - m_zs.avail_out);
				if (rc == Z_STREAM_ERROR)
					return false;
				const bool full = output.size() == output.capacity();
				if (full) {
					HandOver(output);
					output = NextOutputBuffer();
				}
				if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_zs.avail_in == 0 && !full))
					return true;
				if (rc != Z_OK && rc != Z_BUF_ERROR)
					return false;
			}
		}

		void HandOver(std::string &output)
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			m_output.push_back(std::move(output));
			m_outputReady.notify_one();
		}

		std::string NextOutputBuffer() { return TakeSpare(m_spareOutput, kOutputSize); }

		// An empty buffer of at least room bytes: one of spare when there is one.
		std::string TakeSpare(std::vector<std::string> &spare, size_t room)
		{
			std::string buffer;
			{
				std::lock_guard<std::mutex> lock(m_mutex);
				if (!spare.empty()) {
					buffer = std::move(spare.back());
					spare.pop_back();
				}
			}
			buffer.clear();
			if (buffer.capacity() < room)
				buffer.reserve(room);
			return buffer;
		}

		static constexpr size_t kOutputSize = size_t(1) << 18;

		FileSystem::AtomicFileWriter &m_out; // written by the producer's thread only
		z_stream m_zs {}; // the compressing thread's until it is joined
		bool m_zlibOpen = false;
		bool m_started = false; // the header is written; the thread runs from the first piece on
		std::thread m_thread;
		std::mutex m_mutex; // guards what follows, up to the flags of one side
		std::condition_variable m_inputReady, m_outputReady;
		std::deque<std::string> m_input, m_output;
		std::vector<std::string> m_spareInput, m_spareOutput;
		bool m_ended = false; // no more input comes
		bool m_abandoned = false; // stop without finishing the stream
		bool m_compressed = false; // the stream is complete and every buffer handed over
		bool m_failed = false; // the compressing thread's, read after it was joined
		bool m_writeFailed = false; // the producer's
		uint32_t m_crc = 0; // of the content pushed so far (the producer's)
		uint64_t m_size = 0;
	};

	// The CBOR encoder's output, handed to the pipe in large pieces.
	class ChunkedOutput : public nlohmann::detail::output_adapter_protocol<char> {
	public:
		explicit ChunkedOutput(GZipPipe &pipe) :
			m_pipe(pipe), m_buffer(pipe.TakeBuffer()) {}
		void write_character(char c) override
		{
			m_buffer.push_back(c);
			if (m_buffer.size() >= kChunkSize)
				Flush();
		}
		void write_characters(const char *s, std::size_t length) override
		{
			m_buffer.append(s, length);
			if (m_buffer.size() >= kChunkSize)
				Flush();
		}
		void Flush()
		{
			if (m_buffer.empty())
				return;
			m_pipe.Push(std::move(m_buffer));
			m_buffer = m_pipe.TakeBuffer();
		}

	private:
		GZipPipe &m_pipe;
		std::string m_buffer;
	};

	// The save's path in the user folder; std::invalid_argument for a name that climbs out, and
	// for one holding NUL, which the system would cut short to name another file.
	std::string SavePath(const std::string &name)
	{
		if (name.find('\0') != std::string::npos)
			throw std::invalid_argument(name);
		return FileSystem::JoinPathBelow(kSaveFolder, name);
	}

	// The memory a saved game's document may take at the peak of decoding: what the largest real
	// saves need per byte of their file, many times over, and at least enough for any small one.
	// A few compressed bytes that claim more (a decompression bomb) are refused before they are
	// decoded. (Counted as the allocator really gives it, a document takes about three times
	// what its values hold at rest; the allowance per file byte is three times what it was when
	// only the latter was counted.)
	constexpr size_t kDecodedFloor = size_t(256) << 20;
	constexpr size_t kDecodedPerFileByte = 768;

	// EstimateDecodedBytes for JSON text, with the same costs: counted from the punctuation in
	// one pass (a ':' another member, a ',' in an array another element).
	size_t EstimateTextBytes(const unsigned char *text, size_t size)
	{
		using Cost = ParallelCborDecoder::DecodedCost;
		constexpr size_t kElement = Cost::kElement, kMember = Cost::kMember, kArray = Cost::kArray, kObject = Cost::kObject,
						 kText = Cost::kText, kInPlace = Cost::kInPlace, kBlock = Cost::kBlock;
		size_t cost = Cost::kRoot, stringStart = 0;
		bool inString = false;
		bool opened = false; // just after a '[': a value follows unless the array is empty
		std::vector<bool> inArray; // per open container
		for (size_t i = 0; i < size; ++i) {
			const unsigned char c = text[i];
			if (inString) {
				if (c == '\\')
					++i;
				else if (c == '"') {
					inString = false;
					const size_t length = i - stringStart;
					cost += kText + (length > kInPlace ? length + kBlock : 0);
				}
				continue;
			}
			if (opened && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
				opened = false;
				if (c != ']')
					cost += kElement;
			}
			switch (c) {
			case '"':
				inString = true;
				stringStart = i + 1;
				break;
			case '{':
				cost += kObject;
				inArray.push_back(false);
				break;
			case '[':
				cost += kArray;
				inArray.push_back(true);
				opened = true;
				break;
			case '}':
			case ']':
				if (!inArray.empty())
					inArray.pop_back();
				break;
			case ':':
				cost += kMember;
				break;
			case ',':
				if (!inArray.empty() && inArray.back())
					cost += kElement;
				break;
			default:
				break;
			}
		}
		return cost;
	}

	size_t DecodedBudget(size_t fileSize)
	{
		return fileSize > (SIZE_MAX - kDecodedFloor) / kDecodedPerFileByte ? SIZE_MAX : kDecodedFloor + fileSize * kDecodedPerFileByte;
	}

	// Every body of a real save carries a place, a motion and a name of its own, which no
	// compressor makes smaller than this; thousands of copies of one body (a crowd at one place,
	// which every step would have to untangle) compress to a few bytes each.
	constexpr size_t kBodiesAnySaveMayHold = 256;
	constexpr size_t kFileBytesPerBody = 32;

	// The document, or null (with a log line) when its world holds more bodies than a file of
	// fileSize bytes can describe. The clouds the game carries between systems, and the ships
	// inside them, are bodies the load builds as well.
	Json WithBodiesItsSizeCanHold(Json document, size_t fileSize, const std::string &path)
	{
		if (!document.is_object())
			return document;
		size_t count = 0;
		const auto space = document.find("space");
		if (space != document.end() && space->is_object()) {
			const auto bodies = space->find("bodies");
			if (bodies != space->end() && bodies->is_array())
				count += bodies->size();
		}
		const auto clouds = document.find("hyperspace_clouds");
		if (clouds != document.end() && clouds->is_array()) {
			for (const Json &entry : *clouds) {
				++count;
				const auto cloud = entry.is_object() ? entry.find("hyperspace_cloud") : entry.end();
				if (cloud != entry.end() && cloud->is_object() && cloud->contains("ship"))
					++count;
			}
		}
		const size_t most = kBodiesAnySaveMayHold + fileSize / kFileBytesPerBody;
		if (count > most) {
			Log::Warning("saved game '{}': its {} bodies (carried clouds and their ships included) are more than a saved "
						 "game of {} bytes holds ({} at most)",
				path, count, fileSize, most);
			return Json();
		}
		return document;
	}

	// True when no array or object of document lies deeper than maxDepth levels. The encoder and
	// the loaders recurse, so a deeper document could not be written, or would not load back.
	bool WithinDepth(const Json &document, size_t maxDepth)
	{
		struct Level {
			Json::const_iterator next, end;
		};
		if (!document.is_structured())
			return true;
		std::vector<Level> open { { document.cbegin(), document.cend() } };
		while (!open.empty()) {
			Level &level = open.back();
			while (level.next != level.end && !level.next->is_structured())
				++level.next;
			if (level.next == level.end) {
				open.pop_back();
				continue;
			}
			const Json &child = *level.next++;
			if (open.size() + 1 > maxDepth)
				return false;
			open.push_back({ child.cbegin(), child.cend() });
		}
		return true;
	}

} // namespace

void SaveGameManager::Init()
{
	if (!FileSystem::userFiles.MakeDirectory(kSaveFolder))
		throw CouldNotOpenFileException("could not make the saved-game folder \"" + std::string(kSaveFolder) +
			"\" in " + FileSystem::userFiles.GetRoot());
}

std::string SaveGameManager::GetSaveFolder()
{
	return FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), kSaveFolder);
}

bool SaveGameManager::CanLoadGame(const std::string &name)
{
	std::string path;
	try {
		path = SavePath(name);
	} catch (const std::invalid_argument &) {
		return false;
	}
	// Only a regular file is opened: opening a named pipe would wait for a writer that may
	// never come, and a folder or a device is no save either.
	if (!FileSystem::userFiles.Lookup(path).IsFile())
		return false;
	std::FILE *stream = FileSystem::userFiles.OpenReadStream(path);
	if (!stream)
		return false;
	std::fclose(stream);
	return true;
}

Json SaveGameManager::LoadGameToJson(const std::string &name)
{
	RefCountedPtr<FileSystem::FileData> file = FileSystem::userFiles.ReadFile(SavePath(name));
	if (!file)
		return Json();
	return DecodeSave(reinterpret_cast<const unsigned char *>(file->GetData()), size_t(file->GetSize()),
		file->GetInfo().GetPath());
}

Json SaveGameManager::DecodeSave(const unsigned char *data, size_t size, const std::string &path)
{
	const size_t budget = DecodedBudget(size);
	try {
		// What the game writes, a gzip member of CBOR, is decoded on several threads; every other
		// form, and every fault, goes through the loader, which reads it the same way and reports
		// it. Either way the document may take no more memory than a file of this size can mean.
		std::string inflated;
		const unsigned char *bytes = data;
		size_t length = size;
		if (gzip::IsGZipped(data, size)) {
			try {
				inflated = gzip::DecompressGZip(data, size, budget);
			} catch (const gzip::DecompressionTooLargeException &) {
				Log::Warning("saved game '{}': its {} bytes inflate past {} bytes, more than a saved game of that size holds",
					path, size, budget);
				return Json();
			} catch (const gzip::DecompressionFailedException &) {
				return JsonUtils::LoadJsonSaveData(data, size, path, budget);
			}
			bytes = reinterpret_cast<const unsigned char *>(inflated.data());
			length = inflated.size();
		}
		// Only an object is a saved game: its first byte says so (the opening brace of text, or the
		// head of a CBOR map), before anything is decoded.
		const bool text = length > 0 && bytes[0] == '{';
		if (!text && !(length > 0 && ((bytes[0] >= 0xa0 && bytes[0] <= 0xbb) || bytes[0] == 0xbf))) {
			Log::Warning("saved game '{}': its document is not an object", path);
			return Json();
		}
		// Beside the document, decoding holds the inflated bytes and, in pieces, a copy of them.
		const size_t held = 2 * length;
		size_t estimate = SIZE_MAX;
		if (held <= budget)
			estimate = text ? EstimateTextBytes(bytes, length) : ParallelCborDecoder::EstimateDecodedBytes(bytes, length, budget - held);
		if (held > budget || estimate > budget - held) {
			Log::Warning("saved game '{}': its document would take more than {} bytes of memory, more than a saved game of "
						 "{} bytes holds",
				path, budget, size);
			return Json();
		}
		Json document;
		if (text || length == 0 || !ParallelCborDecoder::Decode(bytes, length, document)) {
			document = Json();
			inflated = std::string();
			document = JsonUtils::LoadJsonSaveData(data, size, path, budget);
		}
		return WithBodiesItsSizeCanHold(std::move(document), size, path);
	} catch (const std::bad_alloc &) {
		Log::Warning("saved game '{}': not enough memory to read it", path);
		return Json();
	}
}

void SaveGameManager::LoadGame(const std::string &name, const std::function<void(const Json &document)> &construct)
{
	Log::LogPrintf(Log::Severity::Info, "SaveGameManager::LoadGame('%s')\n", name);
	try {
		const Json document = LoadGameToJson(name);
		if (!document.is_object())
			throw SavedGameCorruptException();
		construct(document);
	} catch (const Json::type_error &) {
		throw SavedGameCorruptException();
	} catch (const Json::out_of_range &) {
		throw SavedGameCorruptException();
	}
}

std::string SaveGameManager::EncodeSave(const Json &document, const std::string &name)
{
	std::string cbor;
	Json::to_cbor(document, cbor);
	try {
		return gzip::CompressGZip(cbor, name + ".json");
	} catch (const gzip::CompressionFailedException &) {
		throw CouldNotWriteToFileException();
	}
}

void SaveGameManager::SaveGame(const std::string &name, const DocumentWriter &write, bool confined)
{
	if (s_saving)
		throw CannotSaveDuringSave();
	struct Saving {
		Saving() { s_saving = true; }
		~Saving() { s_saving = false; }
		Saving(const Saving &) = delete;
		Saving &operator=(const Saving &) = delete;
	} saving;
	// A name of the temporary files' form would be taken for a writer's leftover and removed.
	if (!FileSystem::IsValidFileName(name) || FileSystem::IsTempFileName(name))
		throw std::invalid_argument(name);
	// The empty name is the folder itself.
	if (name.empty())
		throw CouldNotOpenFileException();
	std::string path;
	try {
		path = SavePath(name);
	} catch (const std::invalid_argument &) {
		throw CouldNotOpenFileException();
	}
	// The new save goes to a temporary file that replaces the old one only once it is complete;
	// whatever fails before that (the document, the encoder, the disk) leaves the old save alone.
	auto openWriter = [&] {
		if (confined)
			return FileSystem::ConfinedFolder::Open(FileSystem::userFiles.GetRoot(), kSaveFolder, false).OpenAtomicWriter(name);
		return FileSystem::userFiles.OpenAtomicWriter(path);
	};
	FileSystem::AtomicFileWriter out = openWriter();
	if (!out.GetStream() || out.IsDirect())
		throw CouldNotOpenFileException();

	Json document;
	write(document);
	if (!WithinDepth(document, JsonUtils::kMaxJsonDepth)) {
		Log::Warning("SaveGame('{}'): the document nests deeper than {} levels and would not load back", name,
			JsonUtils::kMaxJsonDepth);
		throw CouldNotWriteToFileException();
	}
	GZipPipe pipe(out);
	if (!pipe.Start(name + ".json"))
		throw CouldNotWriteToFileException();
	auto cbor = std::make_shared<ChunkedOutput>(pipe);
	nlohmann::detail::binary_writer<Json, char>(cbor).write_cbor(document);
	cbor->Flush();
	// Compressing takes several times as long as encoding: this thread frees the document (which
	// takes about as long as encoding it) while it waits for the compression anyway.
	document = Json();
	if (!pipe.Finish() || !out.Commit())
		throw CouldNotWriteToFileException();
}

bool SaveGameManager::DeleteSave(const std::string &name)
{
	try {
		return FileSystem::userFiles.RemoveFile(SavePath(name));
	} catch (const std::invalid_argument &) {
		return false;
	}
}

std::vector<FileSystem::FileInfo> SaveGameManager::ListSaves()
{
	std::vector<FileSystem::FileInfo> saves;
	for (FileSystem::FileEnumerator files(FileSystem::userFiles, kSaveFolder, 0); !files.Finished(); files.Next())
		saves.push_back(files.Current());
	return saves;
}

SaveGameManager::LoadGameToJsonJob *SaveGameManager::LoadGameToJsonAsync(const std::string &name, LoadCallback callback)
{
	return new LoadGameToJsonJob(name, callback);
}

void SaveGameManager::LoadGameToJsonJob::OnRun()
{
	// An exception must not leave a worker thread; the callback receives a null document instead.
	try {
		m_document = LoadGameToJson(m_name);
	} catch (const std::exception &) {
		m_document = Json();
	}
}

void SaveGameManager::LoadGameToJsonJob::OnFinish()
{
	if (m_callback)
		m_callback(m_name, m_document);
}
