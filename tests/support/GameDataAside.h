#pragma once
// Takes every source out of the game-data union for the life of the object and puts them back in
// their order afterwards. Some test helpers add the checkout's data folder once for the whole
// program (the shared galaxies read it), so a test that reads a whole folder of the union
// ("ships/", every definition found) would otherwise see the project's files beside its own.

#include "filesystem/FileSystem.h"

#include <vector>

namespace TestSupport {

	class GameDataAside {
	public:
		GameDataAside() :
			m_sources(FileSystem::gameDataFiles.GetSources())
		{
			for (FileSystem::FileSource *source : m_sources)
				FileSystem::gameDataFiles.RemoveSource(source);
		}
		~GameDataAside()
		{
			// Sources the test added and left stay in front, as they would have without this.
			for (FileSystem::FileSource *source : m_sources)
				FileSystem::gameDataFiles.AppendSource(source);
		}
		GameDataAside(const GameDataAside &) = delete;
		GameDataAside &operator=(const GameDataAside &) = delete;

	private:
		std::vector<FileSystem::FileSource *> m_sources;
	};

} // namespace TestSupport
