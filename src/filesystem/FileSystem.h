#pragma once
// The virtual file system: the user and data folders, the static file sources and the services
// over them. Including this header brings in every file-source type but the zip source.
//
// Sources, built before main in this order and alive until exit:
//   gameDataSource  the data folder, trusted (scripts from it may use protected functions)
//   userDataSource  "data" in the user folder: the user's overrides of game data
//   gameDataFiles   the union every read of game data goes through: after Init and the mod
//                   loader, the mods, then userDataSource, then gameDataSource
//   userFiles       the user folder: configuration, logs, saved games, screenshots, mods
// Nothing is ever written through the union; writes go to userFiles or another directory source.

#include "filesystem/AtomicFileWriter.h"
#include "filesystem/ConfinedFolder.h"
#include "filesystem/FileData.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileInfo.h"
#include "filesystem/FileSource.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "filesystem/Paths.h"

#include <cstdio>
#include <string>
#include <vector>

namespace FileSystem {

	extern FileSourceFS gameDataSource;
	extern FileSourceFS userDataSource;
	extern FileSourceUnion gameDataFiles;
	extern FileSourceFS userFiles;

	// The user folder: ".kestrix" in the home directory when that is a directory, else
	// "$XDG_DATA_HOME/kestrix" when XDG_DATA_HOME is set and not empty, else
	// ".local/share/kestrix" in the home directory. The home directory is HOME or, when that is
	// unset or empty, the one of the user's account. Fixed before main; not created here.
	std::string GetUserDir();
	// The data folder: the first of GetDataDirCandidates that is a directory, else the last
	// ("data" in the working directory), existing or not. Fixed before main.
	std::string GetDataDir();
	// Where the data folder is looked for, in order. Unless KESTRIX_LOCAL_DATA_ONLY is set (to any
	// value, the empty one included): "share/kestrix/data" beside the program's "bin" folder when
	// it runs from one, then "share/kestrix/data" of the install prefix the build was configured
	// with ("/usr/local" by default). Always last: "data" in the working directory.
	std::vector<std::string> GetDataDirCandidates();
	// Whether the data folder exists; when not, DescribeDataDirSearch says in one line where it
	// was looked for.
	bool HasDataDir();
	std::string DescribeDataDirSearch();
	// path when it begins with "/", else the working directory, "/" and path. No normalisation.
	std::string AbsolutePath(const std::string &path);
	// The working directory, however deep; empty (and logged) when it cannot be read.
	std::string GetCurrentDir();

	// Fills gameDataFiles with the user data and game data sources and lets the log open its file
	// in the user folder. Called once at start-up before any data is read (the mod loader
	// prepends the mods afterwards). Programs that read no game data need not call it.
	void Init();
	void Uninit(); // nothing to do: the sources are static

	// Copies the tree at fromPath of from into toPath of to, creating folders and writing every
	// file atomically. With keepExisting, whatever already exists below toPath is left untouched.
	// False only when either end is not a directory; an entry that cannot be read or written is
	// logged and skipped.
	bool CopyDirectory(FileSource &from, const std::string &fromPath, FileSourceFS &to, const std::string &toPath, bool keepExisting);

	// Streams on host paths used exactly as passed (relative to the working directory): "rb", and
	// "w" (flags non-zero) or "wb". The caller closes them. WriteRawFileAtomic (AtomicFileWriter.h)
	// replaces a whole file safely.
	std::FILE *OpenRawReadStream(const std::string &path);
	std::FILE *OpenRawWriteStream(const std::string &path, int flags = 0);

} // namespace FileSystem
