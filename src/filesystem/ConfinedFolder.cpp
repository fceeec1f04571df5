#include "filesystem/ConfinedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace FileSystem {

	namespace {

		std::function<void(const std::string &)> &BeforeOpenHook()
		{
			static std::function<void(const std::string &)> hook;
			return hook;
		}

		void Set(ConfinedResult *result, ConfinedResult value)
		{
			if (result)
				*result = value;
		}

		bool IsPlainName(const std::string &name)
		{
			return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
				name.find('\0') == std::string::npos;
		}

		// What stands at name in the folder, told apart without following it.
		ConfinedResult Classify(int folder, const std::string &name, bool wantFolder)
		{
			struct stat st;
			if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
				return errno == ENOENT ? ConfinedResult::NOT_FOUND : ConfinedResult::FAILED;
			if (S_ISLNK(st.st_mode))
				return ConfinedResult::LINK;
			if (wantFolder)
				return S_ISDIR(st.st_mode) ? ConfinedResult::FAILED : ConfinedResult::NOT_FOLDER;
			return S_ISREG(st.st_mode) ? ConfinedResult::FAILED : ConfinedResult::NOT_REGULAR;
		}

		// The folder name below folder, opened without following a link; made first when missing
		// and create is set. -1 with the reason otherwise.
		int OpenStep(int folder, const std::string &name, bool create, ConfinedResult &why)
		{
			if (!IsPlainName(name)) {
				why = ConfinedResult::INVALID;
				return -1;
			}
			for (int attempt = 0; attempt < 2; ++attempt) {
				const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if (fd >= 0)
					return fd;
				const int error = errno;
				if (error == ENOENT && create && attempt == 0) {
					if (::mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST)
						continue;
					// Missing, and it could not be made (no permission, a full disk): that is the
					// reason, not its absence.
					const int made = errno;
					why = made == ENOENT ? ConfinedResult::NOT_FOUND : ConfinedResult::FAILED;
					errno = made;
					return -1;
				}
				why = error == ENOENT ? ConfinedResult::NOT_FOUND : Classify(folder, name, true);
				errno = error;
				return -1;
			}
			why = ConfinedResult::FAILED;
			return -1;
		}

		// fopen's modes as open flags; false for a mode fopen would not take.
		bool ModeFlags(const char *mode, int &flags, bool &truncate)
		{
			if (!mode || !*mode)
				return false;
			const std::string rest = std::string(mode).substr(1);
			if (rest.find_first_not_of("+b") != std::string::npos)
				return false;
			const bool plus = rest.find('+') != std::string::npos;
			truncate = false;
			switch (mode[0]) {
			case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
			case 'w':
				flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
				truncate = true;
				break;
			case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
			default: return false;
			}
			return true;
		}

	} // namespace

	const char *DescribeConfinedResult(ConfinedResult result)
	{
		switch (result) {
		case ConfinedResult::OK: return "no error";
		case ConfinedResult::NOT_FOUND: return "no such file or folder";
		case ConfinedResult::LINK: return "a link, which is never followed here";
		case ConfinedResult::NOT_REGULAR: return "not a regular file";
		case ConfinedResult::NOT_FOLDER: return "not a folder";
		case ConfinedResult::OTHER_NAMES: return "a file that has other names (a hard link)";
		case ConfinedResult::INVALID: return "not a plain file name, or a mode fopen does not take";
		case ConfinedResult::FAILED: break;
		}
		return "the system refused it";
	}

	std::string DescribeConfinedResult(ConfinedResult result, int error)
	{
		if (result == ConfinedResult::FAILED && error != 0)
			return std::strerror(error);
		return DescribeConfinedResult(result);
	}

	ConfinedFolder::~ConfinedFolder()
	{
		if (m_fd >= 0)
			::close(m_fd);
	}

	ConfinedFolder::ConfinedFolder(ConfinedFolder &&other) noexcept :
		m_fd(std::exchange(other.m_fd, -1))
	{
	}

	ConfinedFolder &ConfinedFolder::operator=(ConfinedFolder &&other) noexcept
	{
		if (this != &other) {
			if (m_fd >= 0)
				::close(m_fd);
			m_fd = std::exchange(other.m_fd, -1);
		}
		return *this;
	}

	ConfinedFolder ConfinedFolder::Open(const std::string &root, const std::string &below, bool create, ConfinedResult *result)
	{
		const int fd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (fd < 0) {
			const int error = errno;
			Set(result, error == ENOENT ? ConfinedResult::NOT_FOUND : ConfinedResult::FAILED);
			if (error == ENOTDIR)
				Set(result, ConfinedResult::NOT_FOLDER);
			errno = error;
			return ConfinedFolder();
		}
		ConfinedFolder top(fd);
		ConfinedFolder opened = top.OpenFolder(below, create, result);
		// The reason of a failure outlives closing the root.
		const int error = errno;
		top = ConfinedFolder();
		errno = error;
		return opened;
	}

	ConfinedFolder ConfinedFolder::OpenFolder(const std::string &below, bool create, ConfinedResult *result) const
	{
		if (m_fd < 0) {
			Set(result, ConfinedResult::INVALID);
			return ConfinedFolder();
		}
		ConfinedFolder at(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
		if (!at.IsOpen()) {
			Set(result, ConfinedResult::FAILED);
			return ConfinedFolder();
		}
		size_t start = 0;
		while (start < below.size()) {
			size_t slash = below.find('/', start);
			if (slash == std::string::npos)
				slash = below.size();
			const std::string name = below.substr(start, slash - start);
			start = slash + 1;
			if (name.empty())
				continue;
			ConfinedResult why = ConfinedResult::OK;
			const int fd = OpenStep(at.m_fd, name, create, why);
			if (fd < 0) {
				const int error = errno;
				Set(result, why);
				at = ConfinedFolder();
				errno = error;
				return ConfinedFolder();
			}
			at = ConfinedFolder(fd);
		}
		Set(result, ConfinedResult::OK);
		return at;
	}

	std::FILE *ConfinedFolder::OpenFile(const std::string &name, const char *mode, ConfinedResult *result) const
	{
		int flags = 0;
		bool truncate = false;
		if (m_fd < 0 || !IsPlainName(name) || !ModeFlags(mode, flags, truncate)) {
			Set(result, ConfinedResult::INVALID);
			return nullptr;
		}
		detail::RunBeforeConfinedOpen(name);
		// Never truncated on open: a file with other names must be refused before anything of it
		// changes. Non-blocking, so that a pipe put there fails the type check below rather than
		// waiting for a writer.
		const int fd = ::openat(m_fd, name.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
		if (fd < 0) {
			const int error = errno;
			if (error == ENOENT || error == ELOOP)
				Set(result, error == ENOENT ? ConfinedResult::NOT_FOUND : ConfinedResult::LINK);
			else
				Set(result, Classify(m_fd, name, false));
			errno = error;
			return nullptr;
		}
		struct stat st;
		ConfinedResult why = ConfinedResult::OK;
		if (::fstat(fd, &st) != 0)
			why = ConfinedResult::FAILED;
		else if (!S_ISREG(st.st_mode))
			why = ConfinedResult::NOT_REGULAR;
		else if (st.st_nlink > 1)
			why = ConfinedResult::OTHER_NAMES;
		else {
			const int fdFlags = ::fcntl(fd, F_GETFL);
			if (fdFlags < 0 || ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0))
				why = ConfinedResult::FAILED;
		}
		std::FILE *stream = why == ConfinedResult::OK ? ::fdopen(fd, mode) : nullptr;
		if (!stream) {
			const int error = errno;
			::close(fd);
			Set(result, why == ConfinedResult::OK ? ConfinedResult::FAILED : why);
			errno = error;
			return nullptr;
		}
		Set(result, ConfinedResult::OK);
		return stream;
	}

	AtomicFileWriter ConfinedFolder::OpenAtomicWriter(const std::string &name) const
	{
		return AtomicFileWriter(m_fd, name);
	}

	void detail::SetBeforeConfinedOpen(std::function<void(const std::string &name)> hook)
	{
		BeforeOpenHook() = std::move(hook);
	}

	void detail::RunBeforeConfinedOpen(const std::string &name)
	{
		if (BeforeOpenHook())
			BeforeOpenHook()(name);
	}

} // namespace FileSystem
