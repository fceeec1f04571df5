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

	// Reads and parses a file of any source. Only a directory source is remembered as the place
	// Save writes to. A missing file keeps the current values and leaves the store dirty, so that
	// the owner's next Save creates the file with its defaults.
	void Read(FileSystem::FileSource &source, const std::string &path);
	// Parses INI text into the store; entries the text does not name stay.
	void ReadFromData(const FileSystem::FileData &data);
	void ReadFromText(std::string_view text);

	// Writes every section to the remembered source; false (and still dirty) on failure or when
	// nothing was read from a directory source.
	bool Save();
	// Writes every section to path below source, through a temporary file renamed over the target.
	bool Write(FileSystem::FileSourceFS &source, const std::string &path);
	// The INI text Write puts into a file.
	std::string ToText() const;

	int Int(const std::string &section, const std::string &key, int defValue = 0) const;
	float Float(const std::string &section, const std::string &key, float defValue = 0.0f) const;
	std::string String(const std::string &section, const std::string &key, const std::string &defValue = "") const;

	void SetString(const std::string &section, const std::string &key, const std::string &value);
	void SetInt(const std::string &section, const std::string &key, int value);     // stream text, "-3"
	void SetFloat(const std::string &section, const std::string &key, float value); // six significant digits

	bool IsDirty() const { return m_dirty; }
	const SectionMap &GetSections() const { return m_map; }

protected:
	// Assigns without marking the store dirty: for built-in defaults and start-up overrides.
	void SetDefault(const std::string &section, const std::string &key, const std::string &value) { m_map[section][key] = value; }

private:
	const std::string *Find(const std::string &section, const std::string &key) const;

	SectionMap m_map;
	FileSystem::FileSourceFS *m_source = nullptr; // not owned; only set by Read
	std::string m_fileName;                        // path within m_source, empty with it
	bool m_dirty = false;
};
