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

		std::string FindDataDir()
		{
			static const char installed[] = "/usr/local/share/kestrix/data";
			if (!std::getenv("KESTRIX_LOCAL_DATA_ONLY") && IsDirectory(installed))
				return installed;
			return AbsolutePath("data");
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
