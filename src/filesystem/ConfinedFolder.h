#pragma once
// Writing inside a folder that someone else may have planted links in, without ever leaving it.
//
// Untrusted scripts (mods, the console) write only their own folder of the user folder and their
// own saves. Judging a path first and opening it by name afterwards leaves two holes: the path can
// change between the two (a folder swapped for a link by another process), and a check of where a
// path really leads says nothing of a hard link, which is the very file it names elsewhere. So a
// confined folder is held open as a descriptor: every folder below its root is opened relative to
// the one above it without following a link (O_NOFOLLOW | O_DIRECTORY), and files are opened and
// replaced relative to that descriptor, never by name from the top again. A link anywhere on the
// way, a file that is not a regular one and a file with other names (a link count above 1) are
// refused; truncation happens only after those checks.
//
//     FileSystem::ConfinedFolder folder = FileSystem::ConfinedFolder::Open(user, "scriptfiles/notes", true);
//     FileSystem::ConfinedResult why;
//     std::FILE *f = folder.OpenFile("a.txt", "w", &why);        // or folder.OpenAtomicWriter("a.txt")
//
// The root itself is trusted as given (the user folder may be a link the player made).

#include "filesystem/AtomicFileWriter.h"

#include <cstdio>
#include <functional>
#include <string>

namespace FileSystem {

	// The folder of the user folder that untrusted scripts write: their own files, never saved
	// games, settings or mods.
	inline constexpr const char *kScriptFilesFolder = "scriptfiles";

	enum class ConfinedResult {
		OK,
		NOT_FOUND, // no such file or folder (and none was to be made)
		LINK, // a symbolic link on the way or at the end
		NOT_REGULAR, // a folder where a file was asked for, a pipe, a device, a socket
		NOT_FOLDER, // something other than a folder where a folder was asked for
		OTHER_NAMES, // a file with more than one name (a hard link to it elsewhere)
		INVALID, // an empty name, a name with "/", ".." or ".", an unknown mode
		FAILED, // the system refused (permissions, a full disk); errno says why
	};

	// A short text for a failed result ("a link, which is never followed here", ...), for messages.
	const char *DescribeConfinedResult(ConfinedResult result);
	// The same, with the system's own words for FAILED when error (the errno the call left) is set:
	// "Permission denied", "No space left on device".
	std::string DescribeConfinedResult(ConfinedResult result, int error);

	class ConfinedFolder {
	public:
		ConfinedFolder() = default;
		~ConfinedFolder();
		ConfinedFolder(ConfinedFolder &&other) noexcept;
		ConfinedFolder &operator=(ConfinedFolder &&other) noexcept;
		ConfinedFolder(const ConfinedFolder &) = delete;
		ConfinedFolder &operator=(const ConfinedFolder &) = delete;

		// root (a host path, opened as it is) and then each folder of below ("a/b", relative),
		// none of them a link; missing ones are made when create is set. Not open on failure,
		// with the reason in *result (and errno set for FAILED: a folder that could not be made
		// says why, never "not found").
		static ConfinedFolder Open(const std::string &root, const std::string &below, bool create, ConfinedResult *result = nullptr);

		bool IsOpen() const { return m_fd >= 0; }
		int GetFd() const { return m_fd; }

		// A folder below this one (relative, "a/b"), by the rules of Open.
		ConfinedFolder OpenFolder(const std::string &below, bool create, ConfinedResult *result = nullptr) const;

		// The file name directly in this folder, as fopen(mode) would open it ("r", "w", "a", each
		// with "+" and "b" as fopen takes them), but never through a link, never anything but a
		// regular file, and never a file with other names. Null with the reason in *result (and
		// errno set for FAILED). The caller closes the stream.
		std::FILE *OpenFile(const std::string &name, const char *mode, ConfinedResult *result = nullptr) const;

		// A writer that replaces the file name of this folder whole: its temporary file is made and
		// renamed relative to this folder's descriptor, and a link, or anything but a regular file
		// where name is, makes it fail (GetStream null, or Commit false).
		AtomicFileWriter OpenAtomicWriter(const std::string &name) const;

	private:
		explicit ConfinedFolder(int fd) :
			m_fd(fd) {}
		int m_fd = -1;
	};

	namespace detail {
		// Called by OpenFile with the name after the folders are held and before the file is
		// opened: tests change the tree there to show that the open cannot be redirected. Empty by
		// default; a test that sets it resets it.
		void SetBeforeConfinedOpen(std::function<void(const std::string &name)> hook);
		void RunBeforeConfinedOpen(const std::string &name);
	} // namespace detail

} // namespace FileSystem
