#include "game/SaveGameManager.h"

#include "core/GZip.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"

#include <cstdio>
#include <stdexcept>

namespace {

	const char *const kSaveFolder = "savefiles";

	// The save's path in the user folder; std::invalid_argument for a name that climbs out.
	std::string SavePath(const std::string &name)
	{
		return FileSystem::JoinPathBelow(kSaveFolder, name);
	}

} // namespace

void SaveGameManager::Init()
{
	if (!FileSystem::userFiles.MakeDirectory(kSaveFolder))
		throw CouldNotOpenFileException();
}

std::string SaveGameManager::GetSaveFolder()
{
	return FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), kSaveFolder);
}

bool SaveGameManager::CanLoadGame(const std::string &name)
{
	std::string path;
	try {
		path = SavePath(name);
	} catch (const std::invalid_argument &) {
		return false;
	}
	// Only a regular file is opened: opening a named pipe would wait for a writer that may
	// never come, and a folder or a device is no save either.
	if (!FileSystem::userFiles.Lookup(path).IsFile())
		return false;
	std::FILE *stream = FileSystem::userFiles.OpenReadStream(path);
	if (!stream)
		return false;
	std::fclose(stream);
	return true;
}

Json SaveGameManager::LoadGameToJson(const std::string &name)
{
	return JsonUtils::LoadJsonSaveFile(SavePath(name), FileSystem::userFiles);
}

void SaveGameManager::LoadGame(const std::string &name, const std::function<void(const Json &document)> &construct)
{
	Log::LogPrintf(Log::Severity::Info, "SaveGameManager::LoadGame('%s')\n", name);
	try {
		const Json document = LoadGameToJson(name);
		if (!document.is_object())
			throw SavedGameCorruptException();
		construct(document);
	} catch (const Json::type_error &) {
		throw SavedGameCorruptException();
	} catch (const Json::out_of_range &) {
		throw SavedGameCorruptException();
	}
}

std::string SaveGameManager::EncodeSave(const Json &document, const std::string &name)
{
	std::string cbor;
	Json::to_cbor(document, cbor);
	try {
		return gzip::CompressGZip(cbor, name + ".json");
	} catch (const gzip::CompressionFailedException &) {
		throw CouldNotWriteToFileException();
	}
}

void SaveGameManager::SaveGame(const std::string &name, const DocumentWriter &write)
{
	if (!FileSystem::IsValidFileName(name))
		throw std::invalid_argument(name);
	// The empty name is the folder itself.
	if (name.empty())
		throw CouldNotOpenFileException();
	std::string path;
	try {
		path = SavePath(name);
	} catch (const std::invalid_argument &) {
		throw CouldNotOpenFileException();
	}
	// The new save goes to a temporary file that replaces the old one only once it is complete;
	// whatever fails before that (the document, the encoder, the disk) leaves the old save alone.
	FileSystem::AtomicFileWriter out = FileSystem::userFiles.OpenAtomicWriter(path);
	if (!out.GetStream() || out.IsDirect())
		throw CouldNotOpenFileException();

	Json document;
	write(document);
	const std::string bytes = EncodeSave(document, name);
	if (!out.Write(bytes) || !out.Commit())
		throw CouldNotWriteToFileException();
}

bool SaveGameManager::DeleteSave(const std::string &name)
{
	try {
		return FileSystem::userFiles.RemoveFile(SavePath(name));
	} catch (const std::invalid_argument &) {
		return false;
	}
}

std::vector<FileSystem::FileInfo> SaveGameManager::ListSaves()
{
	std::vector<FileSystem::FileInfo> saves;
	for (FileSystem::FileEnumerator files(FileSystem::userFiles, kSaveFolder, 0); !files.Finished(); files.Next())
		saves.push_back(files.Current());
	return saves;
}

SaveGameManager::LoadGameToJsonJob *SaveGameManager::LoadGameToJsonAsync(const std::string &name, LoadCallback callback)
{
	return new LoadGameToJsonJob(name, callback);
}

void SaveGameManager::LoadGameToJsonJob::OnRun()
{
	// An exception must not leave a worker thread; the callback receives a null document instead.
	try {
		m_document = LoadGameToJson(m_name);
	} catch (const std::exception &) {
		m_document = Json();
	}
}

void SaveGameManager::LoadGameToJsonJob::OnFinish()
{
	if (m_callback)
		m_callback(m_name, m_document);
}
