#pragma once
// A store of string settings grouped in sections, read from and written to INI text.
//
// Owners set their built-in defaults first, read the file over them, and save it back when
// something changed. Keys that stand before any "[section]" header belong to the section "".
// Parsing and the typed getters live in core; the methods that touch files (Read, ReadFromData,
// Write, Save) are in the core/files library, above the file system whose types they take.

#include <map>
#include <string>
#include <string_view>

namespace FileSystem {
	class FileSource;
	class FileSourceFS;
	class FileData;
} // namespace FileSystem

class IniConfig {
public:
	using Section = std::map<std::string, std::string>;
	using SectionMap = std::map<std::string, Section>;

	// What the last Read found at its path.
	enum class FileState {
		NotRead, // Read was never called
		Missing, // nothing there (or a link to nothing): Save creates the file
		Read, // read and parsed
		// Something is there that could not be read (not a regular file, no permission): the
		// defaults are used, and Save leaves it alone.
		Refused,
	};

	// Reads and parses a file of any source. Only a directory source is remembered as the place
	// Save writes to. A missing file keeps the current values and leaves the store dirty, so that
	// the owner's next Save creates the file with its defaults. A file that exists but cannot be
	// read keeps the current values too, is logged, and is never written over by Save.
	void Read(FileSystem::FileSource &source, const std::string &path);
	FileState GetFileState() const { return m_fileState; }
	// Parses INI text into the store; entries the text does not name stay.
	void ReadFromData(const FileSystem::FileData &data);
	void ReadFromText(std::string_view text);

	// Writes every section to the remembered source; false (and still dirty) on failure, when
	// nothing was read from a directory source, or when the file there was refused by Read.
	bool Save();
	// Writes every section to path below source, through a temporary file renamed over the target.
	bool Write(FileSystem::FileSourceFS &source, const std::string &path);
	// The INI text Write puts into a file.
	std::string ToText() const;

	int Int(const std::string &section, const std::string &key, int defValue = 0) const;
	float Float(const std::string &section, const std::string &key, float defValue = 0.0f) const;
	std::string String(const std::string &section, const std::string &key, const std::string &defValue = "") const;
	// Int for a setting with a usable range: a whole number outside [minValue, maxValue] (beyond
	// int's range included) gives the nearer bound and one warning naming the key. A missing or
	// non-numeric value gives defValue, as Int does.
	int ClampedInt(const std::string &section, const std::string &key, int defValue, int minValue, int maxValue) const;

	// A setting that would not read back from the file as itself (a line break anywhere, a key
	// holding "=", a key that would read as a comment or, with its value, as a section header) is
	// refused: logged, nothing stored, false.
	bool SetString(const std::string &section, const std::string &key, const std::string &value);
	bool SetInt(const std::string &section, const std::string &key, int value); // stream text, "-3"
	bool SetFloat(const std::string &section, const std::string &key, float value); // six significant digits

	bool IsDirty() const { return m_dirty; }
	const SectionMap &GetSections() const { return m_map; }

protected:
	// Assigns without marking the store dirty: for built-in defaults and start-up overrides.
	void SetDefault(const std::string &section, const std::string &key, const std::string &value) { m_map[section][key] = value; }

private:
	const std::string *Find(const std::string &section, const std::string &key) const;

	SectionMap m_map;
	FileSystem::FileSourceFS *m_source = nullptr; // not owned; only set by Read
	std::string m_fileName; // path within m_source, empty with it
	FileState m_fileState = FileState::NotRead;
	bool m_dirty = false;
};
