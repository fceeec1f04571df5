#include "filesystem/FileSystem.h"

#include "core/Log.h"

#include <set>

namespace FileSystem {

	// One translation unit, so the order of construction is the order of definition: the data
	// folder is fixed first, then the user folder.
	FileSourceFS gameDataSource(GetDataDir(), true);
	FileSourceFS userDataSource(JoinPath(GetUserDir(), "data"), false);
	FileSourceUnion gameDataFiles;
	FileSourceFS userFiles(GetUserDir(), false);

	namespace {

		// The log's file lives in the user folder, which core cannot name.
		std::FILE *OpenLogFile(const std::string &name)
		{
			try {
				const size_t slash = name.rfind('/');
				userFiles.MakeDirectory(slash == std::string::npos ? std::string() : name.substr(0, slash));
				return userFiles.OpenWriteStream(name, FileSourceFS::WRITE_TEXT);
			} catch (const std::invalid_argument &) {
				return nullptr; // a name outside the user folder: SetLogFile reports the failure
			}
		}

	} // namespace

	void Init()
	{
		gameDataFiles.AppendSource(&userDataSource);
		gameDataFiles.AppendSource(&gameDataSource);
		Log::SetLogFileOpener("FileSystem::Init", &OpenLogFile);
	}

	void Uninit()
	{
	}

	bool CopyDirectory(FileSource &from, const std::string &fromPath, FileSourceFS &to, const std::string &toPath, bool keepExisting)
	{
		const FileInfo fromRoot = from.Lookup(fromPath);
		if (!fromRoot.IsDirectory() || !to.Lookup(toPath).IsDirectory())
			return false;
		// Entry paths are built from the looked-up form (without a trailing "/").
		const std::string fromBase = fromRoot.GetPath();

		const int walkFlags = FileEnumerator::IncludeDirectories | FileEnumerator::Recurse;
		std::set<std::string> existing;
		if (keepExisting) {
			for (FileEnumerator e(to, toPath, walkFlags); !e.Finished(); e.Next())
				existing.insert(e.Current().GetPath());
		}

		for (FileEnumerator e(from, fromPath, walkFlags); !e.Finished(); e.Next()) {
			const FileInfo &entry = e.Current();
			const std::string target = JoinPathBelow(toPath, GetRelativePath(fromBase, entry.GetPath()));
			if (existing.erase(target))
				continue;
			if (entry.IsDirectory()) {
				if (!to.MakeDirectory(target))
					Log::Warning("CopyDirectory: couldn't create '{}'", JoinPath(to.GetRoot(), target));
			} else if (entry.IsFile()) {
				const RefCountedPtr<FileData> data = entry.Read();
				if (!data)
					Log::Warning("CopyDirectory: couldn't read '{}'", JoinPath(entry.GetSource()->GetRoot(), entry.GetPath()));
				else if (!to.WriteFileAtomic(target, data->AsStringView()))
					Log::Warning("CopyDirectory: couldn't write '{}'", JoinPath(to.GetRoot(), target));
			}
		}
		return true;
	}

	std::FILE *OpenRawReadStream(const std::string &path)
	{
		return std::fopen(path.c_str(), "rb");
	}

	std::FILE *OpenRawWriteStream(const std::string &path, int flags)
	{
		return std::fopen(path.c_str(), flags ? "w" : "wb");
	}

} // namespace FileSystem
