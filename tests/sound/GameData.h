#pragma once
// A temporary folder of game data at the front of the game data union for the life of the object.

#include "filesystem/FileSystem.h"
#include "support/TempDir.h"

#include <string>

namespace TestSupport {

	class GameData {
	public:
		GameData() :
			m_source(m_dir.Path()) { FileSystem::gameDataFiles.PrependSource(&m_source); }
		~GameData() { Remove(); }
		GameData(const GameData &) = delete;
		GameData &operator=(const GameData &) = delete;

		void Write(const std::string &path, const std::string &bytes) { m_dir.Write(path, bytes); }
		void Remove() { FileSystem::gameDataFiles.RemoveSource(&m_source); } // the files vanish from the union

	private:
		TempDir m_dir;
		FileSystem::FileSourceFS m_source;
	};

} // namespace TestSupport
