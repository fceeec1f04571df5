#pragma once
// The file layer of saved games: the folder "savefiles" in the user folder and the files in it.
//
// A save is one gzip member (the save name with ".json" appended in its header) around the CBOR
// encoding of the game's document; reading accepts that, gzip-compressed JSON text, plain JSON
// text and plain CBOR. A save replaces its file atomically: until the new file is complete the
// previous one stays as it was, and a failure at any step leaves it byte-identical.
//
// Save names are used unchanged as file names. Every operation resolves them below "savefiles"
// with FileSystem::JoinPathBelow; writing also refuses names with "/" or NUL, so saves are only
// written directly in the folder while reading, testing and deleting accept sub-folders below it.
// Main thread, except LoadGameToJsonJob::OnRun.

#include "core/Job.h"
#include "core/Json.h"
#include "filesystem/FileInfo.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Thrown by value; they carry nothing but their type, except the file one, which says what
// could not be opened (it can leave the game's start-up, whose caller reports it).
class CannotSaveCurrentGameState {};
class CannotSaveInHyperspace : public CannotSaveCurrentGameState {};
class CannotSaveDeadPlayer : public CannotSaveCurrentGameState {};
// A save asked for while another is being written (by a script the first one runs).
class CannotSaveDuringSave : public CannotSaveCurrentGameState {};
class CouldNotOpenFileException : public std::runtime_error {
public:
	explicit CouldNotOpenFileException(const std::string &what = "could not open the file") :
		std::runtime_error(what) {}
};
class CouldNotWriteToFileException {};

class SaveGameManager {
public:
	SaveGameManager() = delete;

	// Fills an empty document with the game to be saved. It may throw (a game in hyperspace, a
	// dead player): the save then stops before anything on disk changes.
	using DocumentWriter = std::function<void(Json &document)>;

	static constexpr int kCurrentSaveVersion = 92;
	static int CurrentSaveVersion() { return kCurrentSaveVersion; }

	// Creates "savefiles" in the user folder; CouldNotOpenFileException when it cannot.
	static void Init();
	// The folder's absolute path, for messages that say where a save went.
	static std::string GetSaveFolder();

	// True when the save opens for reading (the content is not examined); false when it does not
	// or the name climbs out of the folder.
	static bool CanLoadGame(const std::string &name);
	// The save's document; null for a missing, unreadable or undecodable file. A name that climbs
	// out of the folder throws std::invalid_argument.
	static Json LoadGameToJson(const std::string &name);
	// LoadGameToJson, then construct(document) for a document that is an object. A null or
	// non-object document, and a JSON type or range error raised by the loading or by construct,
	// throw SavedGameCorruptException; other exceptions pass through.
	static void LoadGame(const std::string &name, const std::function<void(const Json &document)> &construct);
	// Writes the document that write fills under name. Throws CannotSaveDuringSave, before
	// anything else, when called while another save is being written (from inside its write:
	// the game's document runs scripts, and a second save there would take the first one's
	// script tables apart half-way), std::invalid_argument for a name with "/" or NUL, CouldNotOpenFileException when the file cannot be created (a name that
	// climbs out, the empty name, which is the folder), CouldNotWriteToFileException when
	// compressing or writing fails, and whatever write throws. The previous save is untouched on
	// every failure. confined (saves of untrusted scripts): the folder is opened without
	// following a link and the file is replaced relative to it (FileSystem::ConfinedFolder), so
	// a link in or for the folder is refused (CouldNotOpenFileException) rather than written
	// through.
	static void SaveGame(const std::string &name, const DocumentWriter &write, bool confined = false);
	// Removes one regular file; false when the name is refused or nothing was removed.
	static bool DeleteSave(const std::string &name);
	// The regular files directly in the folder, in byte order of their names; empty when there is
	// no folder. Every one of them: no test of name or content, since plain JSON and CBOR load as
	// well as what SaveGame writes (a caller that shows a list may leave out what it knows).
	static std::vector<FileSystem::FileInfo> ListSaves();

	class LoadGameToJsonJob;
	using LoadCallback = void (*)(std::string_view name, const Json &document);
	// A job for the caller to queue: reads the save on a worker, then calls back on the main
	// thread with the name and the document.
	static LoadGameToJsonJob *LoadGameToJsonAsync(const std::string &name, LoadCallback callback);

	// The document of a save's bytes, as LoadGameToJson reads them from the file path names (in
	// messages): null when they do not decode, or would decode into more than a save of their
	// size can hold (a few compressed bytes that expand into gigabytes).
	static Json DecodeSave(const unsigned char *data, size_t size, const std::string &path);

	// The bytes SaveGame writes for a document: its CBOR encoding in a gzip member named
	// name + ".json". CouldNotWriteToFileException when compression fails.
	static std::string EncodeSave(const Json &document, const std::string &name);
};

class SaveGameManager::LoadGameToJsonJob : public Job {
public:
	LoadGameToJsonJob(const std::string &name, LoadCallback callback) :
		m_name(name), m_callback(callback) {}

	// Never throws: a name the folder refuses gives a null document.
	void OnRun() override;
	void OnFinish() override;
	void OnCancel() override {}

	const Json &GetDocument() const { return m_document; }

private:
	std::string m_name;
	Json m_document;
	LoadCallback m_callback;
};
