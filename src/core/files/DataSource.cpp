/*
 * Puts a file's origin into words: DescribeFile joins root and path, then adds in brackets the
 * name that DescribeSource finds.
 */
#include "core/files/DataSource.h"

#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"

#include <fmt/format.h>

namespace FileSystem {

	std::string DescribeSource(const FileSource *source)
	{
		if (!source) return "an unknown source";
		// Sources are compared by address, not by root path.
		for (const ModLoader::ModInfo &mod : ModLoader::GetMods())
			if (mod.source.get() == source) return fmt::format("mod '{}'", mod.name);
		if (source == &userDataSource) return "the user data folder";
		if (source == &gameDataSource) return "the game data folder";
		return source->GetRoot();
	}

	std::string DescribeFile(const FileInfo &info)
	{
		const FileSource *source = info.GetSource();
		// Without a source only the bare path is known: "a.json (an unknown source)".
		const std::string where = source ? JoinPath(source->GetRoot(), info.GetPath()) : info.GetPath();
		const std::string origin = DescribeSource(source);
		return source && origin == source->GetRoot() ? where : fmt::format("{} ({})", where, origin);
	}

} // namespace FileSystem
