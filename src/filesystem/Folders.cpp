#include "filesystem/FileSystem.h"

#include "core/Log.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileSystem {

	namespace {

		bool IsDirectory(const std::string &path)
		{
			struct stat st;
			return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
		}

		// HOME, or the account's home directory when HOME is unset or empty (a service started
		// without a login environment); empty when neither is known.
		std::string HomeDir()
		{
			const char *home = std::getenv("HOME");
			if (home && *home)
				return home;

			long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
			std::vector<char> buf(bufSize > 0 ? size_t(bufSize) : 1024);
			struct passwd pwd;
			struct passwd *found = nullptr;
			int rc;
			while ((rc = ::getpwuid_r(::getuid(), &pwd, buf.data(), buf.size(), &found)) == ERANGE)
				buf.resize(buf.size() * 2);
			if (rc != 0 || !found || !found->pw_dir)
				return std::string();
			return found->pw_dir;
		}

		std::string FindUserDir()
		{
			std::string base = HomeDir();
			if (!base.empty() && base.back() != '/')
				base += '/';

			const std::string dotDir = base + ".kestrix";
			if (IsDirectory(dotDir))
				return dotDir;
			const char *xdg = std::getenv("XDG_DATA_HOME");
			if (xdg && *xdg)
				return std::string(xdg) + "/kestrix";
			return base + ".local/share/kestrix";
		}

		// The folder of the running program; empty when the system does not say.
		std::string ProgramDir()
		{
			std::vector<char> buf(4096);
			const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
			if (n <= 0 || size_t(n) >= buf.size() - 1)
				return std::string();
			const std::string exe(buf.data(), size_t(n));
			const size_t slash = exe.rfind('/');
			return slash == std::string::npos ? std::string() : exe.substr(0, slash);
		}

		std::string FindDataDir()
		{
			const std::vector<std::string> candidates = GetDataDirCandidates();
			for (size_t i = 0; i + 1 < candidates.size(); ++i)
				if (IsDirectory(candidates[i]))
					return candidates[i];
			return candidates.back();
		}

	} // namespace

	std::string GetUserDir()
	{
		static const std::string dir = FindUserDir();
		return dir;
	}

	std::string GetDataDir()
	{
		static const std::string dir = FindDataDir();
		return dir;
	}

	std::vector<std::string> GetDataDirCandidates()
	{
		std::vector<std::string> dirs;
		if (!std::getenv("KESTRIX_LOCAL_DATA_ONLY")) {
			// An installed program finds the data installed with it, wherever the prefix is.
			const std::string bin = ProgramDir();
			if (bin.size() > 4 && bin.compare(bin.size() - 4, 4, "/bin") == 0)
				dirs.push_back(bin.substr(0, bin.size() - 4) + "/share/kestrix/data");
			if (dirs.empty() || dirs.front() != KX_INSTALL_DATA_DIR)
				dirs.push_back(KX_INSTALL_DATA_DIR);
		}
		dirs.push_back(AbsolutePath("data"));
		return dirs;
	}

	bool HasDataDir()
	{
		return IsDirectory(GetDataDir());
	}

	std::string DescribeDataDirSearch()
	{
		std::string text = "no data folder found (looked for ";
		const std::vector<std::string> dirs = GetDataDirCandidates();
		for (size_t i = 0; i < dirs.size(); ++i)
			text += (i == 0 ? "" : i + 1 == dirs.size() ? " and "
														: ", ") +
				dirs[i];
		return text + ")";
	}

	std::string GetCurrentDir()
	{
		std::vector<char> buf(512);
		while (!::getcwd(buf.data(), buf.size())) {
			if (errno != ERANGE) {
				Log::Info("failed to get current working directory");
				return std::string();
			}
			buf.resize(buf.size() * 2);
		}
		return buf.data();
	}

	std::string AbsolutePath(const std::string &path)
	{
		if (!path.empty() && path.front() == '/')
			return path;
		// Without a working directory (it was removed) the path stays relative: it then names
		// nothing, and every use of it fails as a missing file would.
		const std::string cwd = GetCurrentDir();
		if (cwd.empty())
			return path;
		return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
	}

} // namespace FileSystem
