#pragma once
// Test helpers: a temporary folder that removes itself, and a scoped environment variable.

#include <optional>
#include <string>

namespace TestSupport {

	// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
	class TempDir {
	public:
		TempDir();
		~TempDir();
		TempDir(const TempDir &) = delete;
		TempDir &operator=(const TempDir &) = delete;

		const std::string &Path() const { return m_path; }
		// Absolute path of a name inside the folder.
		std::string operator/(const std::string &rel) const { return m_path + "/" + rel; }

		// Writes a file (creating its folders); returns its absolute path.
		std::string Write(const std::string &rel, const std::string &content) const;
		// Reads a whole file; std::nullopt when it cannot be opened.
		std::optional<std::string> Read(const std::string &rel) const;
		void MakeDir(const std::string &rel) const;
		bool Exists(const std::string &rel) const;

	private:
		std::string m_path;
	};

	// Sets (or, with std::nullopt, unsets) an environment variable for the life of the object.
	class ScopedEnv {
	public:
		ScopedEnv(const std::string &name, const std::optional<std::string> &value);
		~ScopedEnv();
		ScopedEnv(const ScopedEnv &) = delete;
		ScopedEnv &operator=(const ScopedEnv &) = delete;

	private:
		std::string m_name;
		std::optional<std::string> m_old;
	};

} // namespace TestSupport
