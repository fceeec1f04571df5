#pragma once
// Virtual paths: texts of components separated by "/" (a backslash is an ordinary character),
// relative to the root of a file source. These functions work on text only; none touches the disk.

#include <string>

namespace FileSystem {

	// a, "/", b; b when a is empty or b begins with "/"; a when b is empty. No "/" is removed.
	std::string JoinPath(const std::string &a, const std::string &b);

	// Resolves empty, "." and ".." components: a/./b//c/../d gives a/b/d, /a/b/ gives /a/b.
	// Throws std::invalid_argument (message: the whole path) when a ".." climbs above the start.
	std::string NormalisePath(const std::string &path);

	// path resolved below base; the result never names anything outside base (base itself, with a
	// trailing "/", at the most). An empty base returns path untouched; an empty path returns base.
	// Throws std::invalid_argument for an absolute path (unless base is "/") and for a ".." that
	// would climb out of base. Directory sources resolve every path they are given through this.
	std::string JoinPathBelow(const std::string &base, const std::string &path);

	// path with the leading component-aligned base removed: (data, data/x/y) gives x/y, (data,
	// data) gives "", and a path that is not below base (database) comes back unchanged.
	std::string GetRelativePath(const std::string &base, const std::string &path);

	// A file-name-safe form of any text: control bytes, bytes above 0x7f and \ / ' " : ? < > | & *
	// become "_" and their signed value in hex, spaces become "_", and a name that is empty or
	// begins with "." gets an "x" in front. Names already written by earlier versions rely on it.
	std::string SanitiseFileName(const std::string &text);

	// True when text holds no NUL and no "/" (the empty text is valid).
	bool IsValidFileName(const std::string &text);

} // namespace FileSystem
