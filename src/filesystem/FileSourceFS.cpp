#include "filesystem/FileSourceFS.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

	namespace {

		FileInfo::Type TypeOf(const struct stat &st)
		{
			if (S_ISREG(st.st_mode))
				return FileInfo::REGULAR_FILE;
			if (S_ISDIR(st.st_mode))
				return FileInfo::DIRECTORY;
			return FileInfo::SPECIAL;
		}

		DateTime ModificationTime(const struct stat &st)
		{
			struct tm local;
			if (!localtime_r(&st.st_mtime, &local))
				return FileInfo::NoTime();
			return DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
		}

		FileInfo StatInfo(FileSource *source, const std::string &fullPath, const std::string &path)
		{
			struct stat st;
			if (::stat(fullPath.c_str(), &st) != 0)
				return FileInfo(source, path, FileInfo::NON_EXISTENT);
			return FileInfo(source, path, TypeOf(st), ModificationTime(st));
		}

		// realpath into a string; empty on failure.
		std::string RealPath(const std::string &path)
		{
			std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
			return real ? std::string(real.get()) : std::string();
		}

		struct FileCloser {
			void operator()(std::FILE *f) const { std::fclose(f); }
		};

		bool MakeFolder(const std::string &full)
		{
			if (::mkdir(full.c_str(), 0777) == 0)
				return true;
			if (errno == ENOENT) {
				const size_t slash = full.rfind('/');
				if (slash == std::string::npos || slash == 0)
					return false;
				if (!MakeFolder(full.substr(0, slash)))
					return false;
				if (::mkdir(full.c_str(), 0777) == 0)
					return true;
			}
			if (errno == EEXIST) {
				struct stat st;
				return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
			}
			return false;
		}

	} // namespace

	RefCountedPtr<FileData> ReadWholeStream(std::FILE *stream, const FileInfo &info, const std::string &name)
	{
		// The size of the open file, not of an earlier stat: the two differ when the file is
		// replaced in between.
		if (std::fseek(stream, 0, SEEK_END) != 0)
			return RefCountedPtr<FileData>();
		const long end = std::ftell(stream);
		if (end < 0 || std::fseek(stream, 0, SEEK_SET) != 0)
			return RefCountedPtr<FileData>();
		const size_t size = size_t(end);

		// One byte more than needed so that an empty file still gets a buffer of its own.
		char *buffer = static_cast<char *>(std::malloc(size + 1));
		if (!buffer) {
			Log::Info("failed when allocating buffer for '{}'", name);
			return RefCountedPtr<FileData>();
		}
		if (std::fread(buffer, 1, size, stream) != size) {
			// Data cut short is worse than no data: a caller would parse or run it as whole.
			Log::Info("file '{}' truncated!", name);
			std::free(buffer);
			return RefCountedPtr<FileData>();
		}
		return RefCountedPtr<FileData>(new FileDataMalloc(info, buffer, size));
	}

	FileSourceFS::FileSourceFS(const std::string &root, bool trusted) :
		FileSource(AbsolutePath(root), trusted)
	{
	}

	std::string FileSourceFS::Resolve(const std::string &path) const
	{
		return JoinPathBelow(GetRoot(), path);
	}

	FileInfo FileSourceFS::Lookup(const std::string &path)
	{
		return StatInfo(this, Resolve(path), path);
	}

	RefCountedPtr<FileData> FileSourceFS::ReadFile(const std::string &path)
	{
		const std::string full = Resolve(path);
		struct stat st;
		if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return RefCountedPtr<FileData>();

		// Opened without waiting and checked once more: a pipe put in the file's place after the
		// stat above would otherwise hold the reader until someone writes to it.
		const int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
			return RefCountedPtr<FileData>();
		if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
			::close(fd);
			return RefCountedPtr<FileData>();
		}
		std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
		if (!file) {
			::close(fd);
			return RefCountedPtr<FileData>();
		}
		return ReadWholeStream(file.get(), FileInfo(this, path, FileInfo::REGULAR_FILE, ModificationTime(st)), full);
	}

	bool FileSourceFS::ReadDirectory(const std::string &path, std::vector<FileInfo> &output)
	{
		const std::string full = Resolve(path);
		DIR *dir = ::opendir(full.c_str());
		if (!dir)
			return false;

		const size_t start = output.size();
		while (const dirent *entry = ::readdir(dir)) {
			const std::string name = entry->d_name;
			if (name == "." || name == "..")
				continue;
			output.push_back(StatInfo(this, JoinPath(full, name), JoinPath(path, name)));
		}
		::closedir(dir);
		std::sort(output.begin() + std::ptrdiff_t(start), output.end());
		return true;
	}

	bool FileSourceFS::GetFolderIdentity(const std::string &path, FolderIdentity &id)
	{
		std::string full;
		try {
			full = Resolve(path);
		} catch (const std::invalid_argument &) {
			return false;
		}
		struct stat st;
		if (::stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
			return false;
		id.device = uint64_t(st.st_dev);
		id.inode = uint64_t(st.st_ino);
		return true;
	}

	bool FileSourceFS::MakeDirectory(const std::string &path)
	{
		std::string full = Resolve(path);
		// mkdir refuses a trailing "/" on some systems; the root itself resolves to "root/".
		while (full.size() > 1 && full.back() == '/')
			full.pop_back();
		return MakeFolder(full);
	}

	bool FileSourceFS::IsInsideRoot(const std::string &absPath) const
	{
		const std::string real = RealPath(absPath);
		const std::string root = RealPath(GetRoot());
		if (real.empty() || root.empty())
			return false;
		if (root == "/")
			return true;
		return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
	}

	bool FileSourceFS::RemoveFile(const std::string &path)
	{
		if (path.empty())
			return false;
		std::string full;
		try {
			full = Resolve(path);
		} catch (const std::invalid_argument &) {
			return false;
		}
		struct stat st;
		if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return false;
		if (!IsInsideRoot(full))
			return false;

		// Unlink through the real parent folder, checked once more, so that a link swapped into
		// the middle of the path between the check and the removal cannot redirect it outside.
		const size_t slash = full.rfind('/');
		const std::string name = full.substr(slash + 1);
		const std::string parent = RealPath(slash == 0 ? std::string("/") : full.substr(0, slash));
		if (parent.empty() || name.empty() || !IsInsideRoot(parent))
			return false;
		const int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (dirFd < 0)
			return false;
		const bool removed = ::unlinkat(dirFd, name.c_str(), 0) == 0;
		::close(dirFd);
		return removed;
	}

	std::FILE *FileSourceFS::OpenReadStream(const std::string &path)
	{
		return std::fopen(Resolve(path).c_str(), "rb");
	}

	std::FILE *FileSourceFS::OpenWriteStream(const std::string &path, int flags)
	{
		// As fopen "w" would, but a pipe with no reader is refused instead of waited on, and only
		// a regular file is truncated.
		const int fd = ::open(Resolve(path).c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
		if (fd < 0)
			return nullptr;
		struct stat st;
		const int fdFlags = ::fcntl(fd, F_GETFL);
		const bool usable = ::fstat(fd, &st) == 0 && fdFlags >= 0 &&
			(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0)) &&
			::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) == 0;
		std::FILE *stream = usable ? ::fdopen(fd, (flags & WRITE_TEXT) ? "w" : "wb") : nullptr;
		if (!stream)
			::close(fd);
		return stream;
	}

	AtomicFileWriter FileSourceFS::OpenAtomicWriter(const std::string &path)
	{
		return AtomicFileWriter(Resolve(path));
	}

	bool FileSourceFS::WriteFileAtomic(const std::string &path, std::string_view bytes)
	{
		return WriteRawFileAtomic(Resolve(path), bytes);
	}

} // namespace FileSystem
