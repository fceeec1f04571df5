#include "filesystem/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

	namespace {

		std::atomic<unsigned> s_tempCounter { 0 };
		constexpr std::string_view kTempPrefix = ".kxtmp-";
		constexpr int kMaxLinkHops = 40;

		// The error for a target that is neither a regular file nor one written through: a folder,
		// a link that is not followed (as open with O_NOFOLLOW says), anything else.
		int NotRegular(const struct stat &st)
		{
			if (S_ISDIR(st.st_mode))
				return EISDIR;
			return S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
		}

		// Syncs the folder that holds path, so that the rename itself survives a crash. Failure
		// here is not reported: the file is already complete and in place.
		void SyncParentFolder(const std::string &path)
		{
			const size_t slash = path.rfind('/');
			const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
			const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (fd >= 0) {
				::fsync(fd);
				::close(fd);
			}
		}

	} // namespace

	AtomicFileWriter::AtomicFileWriter(const std::string &targetPath) :
		m_target(targetPath)
	{
		if (m_target.empty() || m_target.back() == '/') {
			Fail(m_target.empty() ? ENOENT : EISDIR);
			return;
		}

		struct stat existing;
		bool hasExisting = false;
		if (::stat(m_target.c_str(), &existing) == 0) {
			if (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode)) {
				OpenDirect();
				return;
			}
			// A folder, a block device or a socket is never replaced, and cannot be written.
			if (!S_ISREG(existing.st_mode)) {
				Fail(NotRegular(existing));
				return;
			}
			hasExisting = true;
			// A target that is a link is written through, as opening it for writing would: the
			// user's link (a configuration kept elsewhere, say) stays a link.
			struct stat link;
			if (::lstat(m_target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
				char *real = ::realpath(m_target.c_str(), nullptr);
				if (!real) {
					Fail(errno);
					return;
				}
				m_target = real;
				std::free(real);
			}
		} else if (errno == ENOENT) {
			// Nothing there, or a link to nothing: the file is created where the link points.
			if (!FollowDanglingLink())
				return;
		} else {
			Fail(errno);
			return;
		}

		// A name of our own beside the target (same folder, so the rename cannot cross devices);
		// O_EXCL so that two writers, or a stale leftover, never share one. The name does not grow
		// with the target's, so a target name of up to the system's limit still has a temporary
		// file, and its form tells RemoveStaleTempFiles which writer process it belongs to.
		const size_t slash = m_target.rfind('/');
		const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
		OpenTemp(AT_FDCWD, folder, hasExisting ? &existing : nullptr);
	}

	AtomicFileWriter::AtomicFileWriter(int folderFd, const std::string &name) :
		m_target(name)
	{
		if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
			Fail(EINVAL);
			return;
		}
		m_folderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
		if (m_folderFd < 0) {
			Fail(errno);
			return;
		}
		// Only a regular file of this very folder is replaced; a link is refused, not followed.
		struct stat existing;
		bool hasExisting = false;
		if (::fstatat(m_folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
			if (!S_ISREG(existing.st_mode)) {
				Fail(NotRegular(existing));
				return;
			}
			hasExisting = true;
		} else if (errno != ENOENT) {
			Fail(errno);
			return;
		}
		OpenTemp(m_folderFd, std::string(), hasExisting ? &existing : nullptr);
	}

	void AtomicFileWriter::OpenTemp(int dirFd, const std::string &folder, const struct stat *existing)
	{
		for (int attempt = 0; attempt < 16; ++attempt) {
			std::string temp = fmt::format("{}{}{}-{}", folder, kTempPrefix, ::getpid(), s_tempCounter.fetch_add(1));
			const int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			if (fd < 0) {
				if (errno == EEXIST)
					continue;
				Fail(errno);
				return;
			}
			// The replaced file's permissions, or no new file: a private file must not come back
			// readable by everyone.
			if ((existing && ::fchmod(fd, existing->st_mode & 07777) != 0) || !(m_stream = ::fdopen(fd, "wb"))) {
				Fail(errno);
				::close(fd);
				::unlinkat(dirFd, temp.c_str(), 0);
				return;
			}
			m_temp = std::move(temp);
			return;
		}
		Fail(EEXIST);
	}

	bool AtomicFileWriter::FollowDanglingLink()
	{
		// Resolved by hand: realpath refuses a path whose end does not exist. Each link's text is
		// taken relative to the folder of the link; a loop ends after as many links as the
		// system itself would follow.
		for (int hop = 0; hop < kMaxLinkHops; ++hop) {
			struct stat st;
			if (::lstat(m_target.c_str(), &st) != 0) {
				if (errno == ENOENT)
					return true;
				Fail(errno);
				return false;
			}
			if (!S_ISLNK(st.st_mode)) {
				Fail(EEXIST); // appeared meanwhile
				return false;
			}
			std::string text(PATH_MAX, '\0');
			const ssize_t n = ::readlink(m_target.c_str(), text.data(), text.size());
			if (n <= 0 || size_t(n) >= text.size()) {
				Fail(n < 0 ? errno : ENAMETOOLONG);
				return false;
			}
			text.resize(size_t(n));
			if (text.front() != '/') {
				const size_t slash = m_target.rfind('/');
				if (slash != std::string::npos)
					text = m_target.substr(0, slash + 1) + text;
			}
			m_target = std::move(text);
		}
		Fail(ELOOP);
		return false;
	}

	void AtomicFileWriter::OpenDirect()
	{
		// A pipe or a character device (a terminal, the null device) takes the bytes as they come:
		// there is nothing to replace, and replacing it would destroy it. Non-blocking, so that a
		// pipe nobody reads from is refused (ENXIO) instead of waiting forever for a reader; the
		// writes themselves block again, as the reader takes the data.
		const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0) {
			Fail(errno);
			return;
		}
		struct stat st;
		const int flags = ::fcntl(fd, F_GETFL);
		if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
			Fail(errno);
			::close(fd);
			return;
		}
		if (!(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
			Fail(NotRegular(st));
			::close(fd);
			return;
		}
		m_stream = ::fdopen(fd, "wb");
		if (!m_stream) {
			Fail(errno);
			::close(fd);
			return;
		}
		m_direct = true;
	}

	AtomicFileWriter::~AtomicFileWriter()
	{
		Abandon();
	}

	AtomicFileWriter::AtomicFileWriter(AtomicFileWriter &&other) noexcept :
		m_target(std::move(other.m_target)),
		m_temp(std::move(other.m_temp)),
		m_stream(std::exchange(other.m_stream, nullptr)),
		m_direct(std::exchange(other.m_direct, false)),
		m_writtenBack(std::exchange(other.m_writtenBack, 0)),
		m_folderFd(std::exchange(other.m_folderFd, -1)),
		m_error(std::exchange(other.m_error, 0))
	{
		other.m_temp.clear();
	}

	AtomicFileWriter &AtomicFileWriter::operator=(AtomicFileWriter &&other) noexcept
	{
		if (this != &other) {
			Abandon();
			m_target = std::move(other.m_target);
			m_temp = std::move(other.m_temp);
			m_stream = std::exchange(other.m_stream, nullptr);
			m_folderFd = std::exchange(other.m_folderFd, -1);
			m_direct = std::exchange(other.m_direct, false);
			m_writtenBack = std::exchange(other.m_writtenBack, 0);
			m_error = std::exchange(other.m_error, 0);
			other.m_temp.clear();
		}
		return *this;
	}

	bool AtomicFileWriter::Write(std::string_view bytes)
	{
		if (!m_stream)
			return false;
		if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), m_stream) == bytes.size())
			return true;
		Fail(errno);
		return false;
	}

	bool AtomicFileWriter::StartWriteBack()
	{
		if (!m_stream || std::ferror(m_stream) || std::fflush(m_stream) != 0)
			return false;
#ifdef SYNC_FILE_RANGE_WRITE
		// A pipe or a device has nothing to write back.
		if (!m_direct) {
			const int fd = ::fileno(m_stream);
			const off_t end = ::lseek(fd, 0, SEEK_CUR);
			// Advice only: Commit's sync still waits for every byte.
			if (end > m_writtenBack && ::sync_file_range(fd, m_writtenBack, end - m_writtenBack, SYNC_FILE_RANGE_WRITE) == 0)
				m_writtenBack = end;
		}
#endif
		return true;
	}

	bool AtomicFileWriter::Commit()
	{
		if (!m_stream)
			return false;
		// The first step that fails gives the reason (a write's error shows in ferror alone).
		auto step = [this](bool done) {
			if (!done)
				Fail(errno != 0 ? errno : EIO);
			return done;
		};
		errno = 0;
		if (m_direct) {
			// Written through: a pipe or a device has nothing to sync or rename.
			bool ok = step(!std::ferror(m_stream)) && step(std::fflush(m_stream) == 0);
			ok = step(std::fclose(m_stream) == 0) && ok;
			m_stream = nullptr;
			m_direct = false;
			return ok;
		}
		// Every step must succeed before the old file is replaced; a full disk shows up in fflush,
		// fsync or fclose rather than in the writes themselves.
		bool ok = step(!std::ferror(m_stream)) && step(std::fflush(m_stream) == 0) && step(::fsync(::fileno(m_stream)) == 0);
		ok = step(std::fclose(m_stream) == 0) && ok;
		m_stream = nullptr;
		// What the target became meanwhile is looked at once more: only a regular file (or
		// nothing) is ever replaced.
		struct stat now;
		const bool inFolder = m_folderFd >= 0;
		if (ok && (inFolder ? ::fstatat(m_folderFd, m_target.c_str(), &now, AT_SYMLINK_NOFOLLOW) : ::lstat(m_target.c_str(), &now)) == 0 &&
			!S_ISREG(now.st_mode)) {
			Fail(NotRegular(now));
			ok = false;
		}
		if (ok)
			ok = step((inFolder ? ::renameat(m_folderFd, m_temp.c_str(), m_folderFd, m_target.c_str()) : ::rename(m_temp.c_str(), m_target.c_str())) == 0);
		if (!ok) {
			RemoveTemp();
			return false;
		}
		m_temp.clear();
		if (inFolder)
			::fsync(m_folderFd);
		else
			SyncParentFolder(m_target);
		CloseFolder();
		return true;
	}

	std::string AtomicFileWriter::DescribeError() const
	{
		return fmt::format("could not write '{}': {}", m_target, m_error != 0 ? std::strerror(m_error) : "no error");
	}

	void AtomicFileWriter::Fail(int error)
	{
		if (m_error == 0)
			m_error = error != 0 ? error : EIO;
	}

	void AtomicFileWriter::Abandon()
	{
		if (m_stream) {
			std::fclose(m_stream);
			m_stream = nullptr;
		}
		m_direct = false;
		RemoveTemp();
		CloseFolder();
	}

	void AtomicFileWriter::RemoveTemp()
	{
		if (m_temp.empty())
			return;
		if (m_folderFd >= 0)
			::unlinkat(m_folderFd, m_temp.c_str(), 0);
		else
			::unlink(m_temp.c_str());
		m_temp.clear();
	}

	void AtomicFileWriter::CloseFolder()
	{
		if (m_folderFd >= 0)
			::close(std::exchange(m_folderFd, -1));
	}

	bool IsTempFileName(std::string_view name)
	{
		return name.substr(0, kTempPrefix.size()) == kTempPrefix;
	}

	int RemoveStaleTempFiles(const std::string &folder, const std::function<bool(const std::string &path)> &isOwn)
	{
		DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
		if (!dir)
			return 0;
		int removed = 0;
		while (const dirent *entry = ::readdir(dir)) {
			// Exactly the form the writer uses: prefix, process id, "-", counter.
			const std::string_view name(entry->d_name);
			if (name.substr(0, kTempPrefix.size()) != kTempPrefix)
				continue;
			const std::string_view rest = name.substr(kTempPrefix.size());
			const size_t dash = rest.find('-');
			if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() ||
				rest.find_first_not_of("0123456789-") != std::string_view::npos || rest.find('-', dash + 1) != std::string_view::npos)
				continue;
			long long pid = 0;
			for (char c : rest.substr(0, dash)) {
				pid = pid * 10 + (c - '0');
				if (pid > INT32_MAX)
					break;
			}
			// A writer that is still running (or a process that reused its id) keeps its file.
			if (pid <= 0 || pid > INT32_MAX || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
				continue;
			const std::string path = (folder.empty() ? std::string() : folder + "/") + std::string(name);
			struct stat st;
			if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!isOwn || isOwn(path)) && ::unlink(path.c_str()) == 0)
				++removed;
		}
		::closedir(dir);
		return removed;
	}

	bool WriteRawFileAtomic(const std::string &path, std::string_view bytes)
	{
		AtomicFileWriter writer(path);
		return writer.Write(bytes) && writer.Commit();
	}

} // namespace FileSystem
