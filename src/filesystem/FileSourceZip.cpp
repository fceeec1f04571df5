#include "filesystem/FileSourceZip.h"

#include "core/Log.h"
#include "filesystem/FileData.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/Paths.h"

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FileSystem {

	namespace {

		// The zip reader reads through these callbacks on the stream the directory source opened, so
		// the archive is found exactly as every other file below that source.
		voidpf ZCALLBACK StreamOpen(voidpf, const void *stream, int) { return const_cast<void *>(stream); }

		uLong ZCALLBACK StreamRead(voidpf, voidpf stream, void *buf, uLong size)
		{
			return uLong(fread(buf, 1, size, static_cast<FILE *>(stream)));
		}

		uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void *, uLong) { return 0; }

		ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf stream)
		{
			const off_t pos = ftello(static_cast<FILE *>(stream));
			return pos < 0 ? ZPOS64_T(-1) : ZPOS64_T(pos);
		}

		long ZCALLBACK StreamSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
		{
			int whence = SEEK_SET;
			if (origin == ZLIB_FILEFUNC_SEEK_CUR)
				whence = SEEK_CUR;
			else if (origin == ZLIB_FILEFUNC_SEEK_END)
				whence = SEEK_END;
			return fseeko(static_cast<FILE *>(stream), off_t(offset), whence) == 0 ? 0 : -1;
		}

		int ZCALLBACK StreamClose(voidpf, voidpf stream) { return fclose(static_cast<FILE *>(stream)); }

		int ZCALLBACK StreamError(voidpf, voidpf stream) { return ferror(static_cast<FILE *>(stream)); }

		zlib_filefunc64_def StreamFunctions()
		{
			zlib_filefunc64_def f {};
			f.zopen64_file = StreamOpen;
			f.zread_file = StreamRead;
			f.zwrite_file = StreamWrite;
			f.ztell64_file = StreamTell;
			f.zseek64_file = StreamSeek;
			f.zclose_file = StreamClose;
			f.zerror_file = StreamError;
			return f;
		}

		// The general-purpose flag bit that marks an encrypted entry; such entries are never listed.
		constexpr uLong EncryptedFlag = 0x1;
		// The MS-DOS attribute bit that archivers set on directory entries.
		constexpr uLong DosDirectoryAttribute = 0x10;

		std::vector<std::string> SplitComponents(const std::string &path)
		{
			std::vector<std::string> parts;
			size_t start = 0;
			while (start <= path.size()) {
				size_t end = path.find('/', start);
				if (end == std::string::npos) end = path.size();
				if (end > start) parts.emplace_back(path, start, end - start);
				start = end + 1;
			}
			return parts;
		}

	} // namespace

	FileSourceZip::FileSourceZip(FileSourceFS &from, const std::string &archivePath) :
		FileSource(archivePath, false),
		m_root()
	{
		// Throws std::invalid_argument for an absolute or escaping path, before anything is opened.
		FILE *stream = from.OpenReadStream(archivePath);
		unzFile zip = nullptr;
		if (stream) {
			zlib_filefunc64_def functions = StreamFunctions();
			// The reader closes the stream through StreamClose when it gives up, and at unzClose.
			zip = unzOpen2_64(stream, &functions);
		}
		if (!zip) {
			Log::LogPrintf(Log::Severity::Info, "FileSourceZip: unable to open '%s'\n", archivePath.c_str());
			return;
		}
		m_archive = zip;

		unz_global_info64 global;
		if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return;
		uint32_t index = 0;
		for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip), ++index) {
			unz64_file_pos pos;
			if (unzGetFilePos64(zip, &pos) != UNZ_OK) continue;
			AddEntry(index, pos.pos_in_zip_directory);
		}
	}

	FileSourceZip::~FileSourceZip()
	{
		if (m_archive) unzClose(static_cast<unzFile>(m_archive));
	}

	void FileSourceZip::AddEntry(uint32_t index, uint64_t directoryOffset)
	{
		unzFile zip = static_cast<unzFile>(m_archive);
		unz_file_info64 stat;
		if (unzGetCurrentFileInfo64(zip, &stat, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return;
		if (stat.flag & EncryptedFlag) return;
		if (stat.size_filename > MaxNameLength) {
			Log::Warning("FileSourceZip: '{}': skipped an entry whose name is longer than {} bytes", GetRoot(), MaxNameLength);
			return;
		}

		std::string name(stat.size_filename, '\0');
		if (unzGetCurrentFileInfo64(zip, nullptr, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
			return;
		// A name that holds a NUL cannot be asked for; keep what stands before it.
		name.resize(strnlen(name.c_str(), name.size()));
		if (name.empty()) return;

		const bool isDir = name.back() == '/' || ((stat.external_fa & DosDirectoryAttribute) && stat.internal_fa == 0);
		const FileInfo::Type type = isDir ? FileInfo::DIRECTORY : FileInfo::REGULAR_FILE;

		const std::vector<std::string> parts = SplitComponents(name);
		if (parts.empty()) return;
		if (parts.size() > MaxNameDepth) {
			Log::Warning("FileSourceZip: '{}': skipped an entry whose name is more than {} folders deep", GetRoot(), MaxNameDepth);
			return;
		}
		// No path that a caller can pass normalises to "." or ".." components: such an entry could
		// never be read, and in a listing it would name a place outside the archive's tree.
		for (const std::string &part : parts)
			if (part == "." || part == "..") return;
		// Walk first, change nothing yet: an entry below a name that is already a file is left out
		// whole, so that the name keeps the meaning the first entry gave it.
		const DirectoryNode *walk = &m_root;
		for (size_t i = 0; i + 1 < parts.size() && walk; ++i) {
			auto file = walk->files.find(parts[i]);
			if (file != walk->files.end() && file->second.info.GetType() == FileInfo::REGULAR_FILE) return;
			auto sub = walk->subdirectories.find(parts[i]);
			walk = sub == walk->subdirectories.end() ? nullptr : &sub->second;
		}
		DirectoryNode *dir = &m_root;
		std::string sofar;
		for (size_t i = 0; i + 1 < parts.size(); ++i) {
			if (i > 0) sofar += '/';
			sofar += parts[i];
			dir->files.emplace(parts[i], Entry { NoEntry, 0, FileInfo() });
			dir = &dir->subdirectories[parts[i]];
		}
		const std::string &leaf = parts.back();
		// The entry's path is rebuilt from its components rather than copied from its name: a
		// name such as /etc/x or a//b would otherwise be listed under etc or a with a path that
		// is absolute or not below the folder listed, which every directory source refuses.
		FileInfo info(this, sofar.empty() ? leaf : sofar + "/" + leaf, type);
		// The first of two entries with one name stays, including a directory made up from an
		// earlier entry's path; a directory only gets its subtree when its name is not a file.
		const bool added = dir->files.emplace(leaf, Entry { index, isDir ? 0 : stat.uncompressed_size, info, directoryOffset }).second;
		if (added && isDir) dir->subdirectories[leaf];
	}

	const FileSourceZip::DirectoryNode *FileSourceZip::FindPlace(const std::string &path, std::string &leaf, std::string *dirPath) const
	{
		const std::vector<std::string> parts = SplitComponents(NormalisePath(path));
		if (parts.empty()) return nullptr;
		const DirectoryNode *dir = &m_root;
		for (size_t i = 0; i + 1 < parts.size(); ++i) {
			auto it = dir->subdirectories.find(parts[i]);
			if (it == dir->subdirectories.end()) return nullptr;
			dir = &it->second;
			if (dirPath) {
				if (i > 0) *dirPath += '/';
				*dirPath += parts[i];
			}
		}
		leaf = parts.back();
		return dir;
	}

	FileInfo FileSourceZip::InfoOf(const Entry &entry, const std::string &path)
	{
		return entry.index == NoEntry ? FileInfo(this, path, FileInfo::DIRECTORY) : entry.info;
	}

	// The empty path (and "/", ".") names the archive's root: it answers as a directory so that a
	// union holding archives can be enumerated from its top.
	static bool IsRootPath(const std::string &path) { return SplitComponents(NormalisePath(path)).empty(); }

	FileInfo FileSourceZip::Lookup(const std::string &path)
	{
		if (m_archive && IsRootPath(path)) return FileInfo(this, "", FileInfo::DIRECTORY);
		std::string leaf, dirPath;
		const DirectoryNode *dir = FindPlace(path, leaf, &dirPath);
		if (dir) {
			auto it = dir->files.find(leaf);
			if (it != dir->files.end()) return InfoOf(it->second, dirPath.empty() ? leaf : dirPath + "/" + leaf);
		}
		return FileInfo(this, path, FileInfo::NON_EXISTENT);
	}

	bool FileSourceZip::ReadDirectory(const std::string &path, std::vector<FileInfo> &output)
	{
		const DirectoryNode *listed = nullptr;
		std::string listedPath;
		if (IsRootPath(path)) {
			if (m_archive) listed = &m_root;
		} else {
			std::string leaf;
			const DirectoryNode *dir = FindPlace(path, leaf, &listedPath);
			if (dir) {
				auto it = dir->subdirectories.find(leaf);
				if (it != dir->subdirectories.end()) listed = &it->second;
				listedPath = listedPath.empty() ? leaf : listedPath + "/" + leaf;
			}
		}
		if (!listed) return false;
		for (const auto &[name, entry] : listed->files)
			output.push_back(InfoOf(entry, listedPath.empty() ? name : listedPath + "/" + name));
		return true;
	}

	RefCountedPtr<FileData> FileSourceZip::ReadFile(const std::string &path)
	{
		if (!m_archive) return {};
		std::string leaf;
		const DirectoryNode *dir = FindPlace(path, leaf);
		if (!dir) return {};
		auto it = dir->files.find(leaf);
		if (it == dir->files.end()) return {};
		const Entry &entry = it->second;
		if (entry.size > MaxEntrySize) {
			Log::Warning("FileSourceZip: '{}' in '{}' would inflate to {} bytes, more than the {} allowed; not read",
				path, GetRoot(), entry.size, MaxEntrySize);
			return {};
		}

		// A directory is never file data, whatever bytes its entry carries: it fails as a made-up
		// one does. Never zero bytes: malloc(0) may answer null, which must not read as a failure.
		const bool isDir = entry.index == NoEntry || entry.info.IsDirectory();
		char *data = isDir ? nullptr : static_cast<char *>(malloc(entry.size ? size_t(entry.size) : 1));
		if (!data || !Extract(entry, data)) {
			free(data);
			Log::LogPrintf(Log::Severity::Info, "FileSourceZip::ReadFile: couldn't extract '%s'\n", path.c_str());
			return {};
		}
		return RefCountedPtr<FileData>(new FileDataMalloc(entry.info, data, entry.size));
	}

	bool FileSourceZip::Extract(const Entry &entry, char *buffer)
	{
		if (entry.index == NoEntry) return false;
		std::lock_guard<std::mutex> lock(m_readLock);
		unzFile zip = static_cast<unzFile>(m_archive);
		unz64_file_pos pos { entry.directoryOffset, entry.index };
		if (unzGoToFilePos64(zip, &pos) != UNZ_OK) return false;
		unz_file_info64 stat;
		if (unzGetCurrentFileInfo64(zip, &stat, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
		if (stat.compressed_size == 0 && entry.size == 0) return true; // directory records, empty files
		if (stat.compression_method != 0 && stat.compression_method != Z_DEFLATED) return false;

		if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
		uint64_t done = 0;
		bool ok = true;
		while (done < entry.size) {
			const unsigned chunk = unsigned(std::min<uint64_t>(entry.size - done, 1u << 30));
			const int got = unzReadCurrentFile(zip, buffer + done, chunk);
			if (got <= 0) {
				ok = false;
				break;
			}
			done += uint64_t(got);
		}
		// An entry that inflates to more than its recorded size is damaged as well.
		char extra;
		if (ok && unzReadCurrentFile(zip, &extra, 1) != 0) ok = false;
		// Closing checks the CRC-32 once every byte was read.
		if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
		return ok;
	}

} // namespace FileSystem
