#pragma once
// Replaces a file as a whole: the new contents go to a temporary file beside the target, which is
// flushed to disk and renamed over the target only when everything was written. Readers (and a
// crash at any moment) see either the old file or the complete new one, never a torn mix.
//
// Every file the programs write whole (configuration, saved games, JSON dumps, compiled models,
// copies) goes through this; FileSourceFS::WriteFileAtomic and FileSystem::WriteRawFileAtomic
// are the one-call forms, and FileSourceFS::OpenAtomicWriter gives a stream for writers that
// produce their output piece by piece:
//
//     FileSystem::AtomicFileWriter out = FileSystem::userFiles.OpenAtomicWriter("config.ini");
//     if (!out.GetStream()) ...            // could not create the temporary file
//     std::fputs(text, out.GetStream());
//     if (!out.Commit()) ...               // nothing replaced; the old file is intact
//
// A writer that is destroyed without Commit removes its temporary file and leaves the target
// alone. An existing target's permission bits carry over to the new file (when they cannot be
// set, nothing is replaced), and a target that is a symbolic link is written through (the file
// it names is replaced, or created when the link points to nothing; the link stays). A failed
// writer keeps the system's reason (GetError, DescribeError).
//
// Only a regular file is ever replaced. A pipe or a character device (a terminal, the null
// device) is written to directly, without the temporary file: there the bytes arrive as they are
// written, and an abandoned writer has already sent part of them. A pipe that nobody reads from
// is refused rather than waited on. A folder, a block device or a socket is refused: GetStream
// is null and Commit fails, and the target stays as it was.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace FileSystem {

	class AtomicFileWriter {
	public:
		// Creates the temporary file beside targetPath (a host path, used as given).
		explicit AtomicFileWriter(const std::string &targetPath);
		// Replaces the file name directly in the folder open as folderFd (the writer keeps a
		// duplicate of the descriptor): the temporary file is made, and renamed over name,
		// relative to that folder, so no link and no change of the path above it can send the
		// bytes elsewhere. Nothing is followed or written through: a link, a pipe, a device or a
		// folder where name is makes GetStream null (or Commit fail, when it appears meanwhile).
		// For folders held by ConfinedFolder.
		AtomicFileWriter(int folderFd, const std::string &name);
		~AtomicFileWriter(); // Abandon() unless committed
		AtomicFileWriter(AtomicFileWriter &&other) noexcept;
		AtomicFileWriter &operator=(AtomicFileWriter &&other) noexcept;
		AtomicFileWriter(const AtomicFileWriter &) = delete;
		AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

		// The temporary file, open for binary writing; null when it could not be created (or after
		// Commit or Abandon). Do not close it yourself.
		std::FILE *GetStream() const { return m_stream; }
		const std::string &GetTargetPath() const { return m_target; }

		bool Write(std::string_view bytes); // false when the stream is gone or a write failed
		// Starts writing what was written so far to the disk, without waiting for it, so that
		// Commit's sync finds little left to do. Worth it for writers of many megabytes, called
		// every megabyte or so. False when a write failed.
		bool StartWriteBack();
		// Flushes and syncs the temporary file, renames it over the target and syncs the folder.
		// False when any step (or an earlier write) failed; the target is then untouched.
		bool Commit();
		void Abandon(); // drops the temporary file
		// True when the stream writes straight into a pipe or a character device.
		bool IsDirect() const { return m_direct; }
		// Why the writer failed: the errno of the first step that did (EISDIR for a folder, ELOOP
		// for a link not followed, EINVAL for another file that is never replaced), 0 while
		// nothing failed.
		int GetError() const { return m_error; }
		// "could not write '<target>': <the system's words for GetError>", for messages.
		std::string DescribeError() const;

	private:
		bool FollowDanglingLink();
		// Creates the temporary file (a name of this process's own, relative to dirFd, below
		// folder) and opens m_stream on it, with the replaced file's permissions when there is one.
		void OpenTemp(int dirFd, const std::string &folder, const struct stat *existing);
		void OpenDirect();
		void RemoveTemp();
		void CloseFolder();
		void Fail(int error); // keeps the first error

		std::string m_target;
		std::string m_temp;
		std::FILE *m_stream = nullptr;
		bool m_direct = false;
		long long m_writtenBack = 0; // bytes already handed to the disk by StartWriteBack
		int m_folderFd = -1; // the folder that m_target and m_temp are relative to; -1: host paths
		int m_error = 0;
	};

	// Temporary files are named ".kxtmp-<process id>-<n>" in the target's folder. A writer killed
	// before Commit (kill -9, a crash) leaves its file behind; this removes such files of folder
	// (a host path) whose process no longer runs and that isOwn accepts (given the file's host
	// path), and returns how many it removed. A file of that name can also come from elsewhere (a
	// user's copy): a caller passes isOwn to remove only what it can tell it wrote itself.
	int RemoveStaleTempFiles(const std::string &folder, const std::function<bool(const std::string &path)> &isOwn = {});

	// True for a name that begins as the temporary files' names do (".kxtmp-"): programs that take
	// file names from users refuse these, which a cleanup could take for a leftover.
	bool IsTempFileName(std::string_view name);

	// Writes bytes to path (a host path, relative to the working directory) atomically.
	bool WriteRawFileAtomic(const std::string &path, std::string_view bytes);

} // namespace FileSystem
