// drellic: writes a saved game from the user folder's "savefiles" as readable JSON beside it.
//
//     drellic [--pretty] <input> [output]
//
// Exit status: 0 written; 1 usage, path or file errors; 2 the saved game does not decode, its root
// is not an object or it holds text that is not UTF-8; 3 its gzip data does not inflate. The
// program reads and writes through the user folder's source alone.
//
// Checks come in the order of the work: the input path, the input file, inflating, decoding, the
// root, the output path and file, the texts while writing, the final write. The usage and the
// messages of the fixed table (input not found or not readable, corrupt, not a JSON object, output
// not openable) go to standard output, where scripts read them; the messages of its own (a path
// outside "savefiles", text that is not UTF-8, a write that failed, an unexpected error) go to
// standard error.

#include "SaveDumper.h"
#include "tools/drellic/PieceWriter.h"
#include "filesystem/FileSystem.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

	const char kSaveFolder[] = "savefiles";

	// The saved-game folder of this run, as the user would type it.
	std::string SaveFolderPath() { return FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), kSaveFolder); }

	std::string Usage()
	{
		return "drellic - Dump saved games to JSON for easy inspection.\n"
			   "Paths are relative to the saved-game folder " +
			SaveFolderPath() + "\n(an absolute path must lie inside it).\nUSAGE: drellic [--pretty] <input> [output]";
	}

	// The path of name below the saved-game folder; false when name climbs out. An absolute name
	// is taken when it lies inside the saved-game folder (compared with links resolved, so that a
	// path through a linked home folder is recognised).
	bool ResolveSavePath(const std::string &name, std::string &path)
	{
		std::string relative = name;
		if (!name.empty() && name[0] == '/') {
			namespace fs = std::filesystem;
			std::error_code ec;
			const fs::path folder = fs::weakly_canonical(SaveFolderPath(), ec);
			if (ec) return false;
			const fs::path target = fs::weakly_canonical(fs::path(name).lexically_normal(), ec);
			if (ec) return false;
			const fs::path rel = target.lexically_relative(folder);
			if (rel.empty() || *rel.begin() == "..") return false;
			relative = rel.generic_string();
		}
		try {
			path = FileSystem::JoinPathBelow(kSaveFolder, relative);
			return true;
		} catch (const std::invalid_argument &) {
			return false;
		}
	}

	void ReportOutsidePath(const char *role, const std::string &name)
	{
		std::fprintf(stderr, "%s path %s is not inside the %s folder.\n", role, name.c_str(), kSaveFolder);
	}

	// A temporary file that a killed run of this program can have left: what it writes, JSON text
	// of an object, begun or not. A saved game (gzip or CBOR) of the same name is somebody else's
	// and stays.
	bool IsDumpLeftover(const std::string &path)
	{
		std::FILE *file = std::fopen(path.c_str(), "rb");
		if (!file) return false;
		const int first = std::fgetc(file);
		std::fclose(file);
		return first == EOF || first == '{';
	}

	// The output file, opened on the first text or when a later check needs to know whether it can
	// be: a saved game that does not decode leaves nothing behind and its errors come before the
	// output's. Written beside the target and renamed over it, so a failure never leaves a torn
	// file; temporary files that killed runs left in the output's folder are removed on opening.
	class OutputFile : public SaveDumper::Output {
	public:
		OutputFile(FileSystem::FileSourceFS &source, const std::string &name) :
			m_source(source), m_name(name) {}

		// False when the output path is outside "savefiles" or the file cannot be created.
		bool Open()
		{
			if (m_state != State::NotTried)
				return m_state == State::Open;
			m_state = State::OpenFailed;
			if (!ResolveSavePath(m_name, m_path)) {
				m_state = State::Refused;
				return false;
			}
			const size_t slash = m_path.rfind('/');
			FileSystem::RemoveStaleTempFiles(FileSystem::JoinPath(m_source.GetRoot(), m_path.substr(0, slash)), &IsDumpLeftover);
			m_writer.emplace(m_source.OpenAtomicWriter(m_path));
			// A folder cannot be opened as the file it names, though a file beside it can.
			if (m_writer->GetStream() && m_source.Lookup(m_path).IsDirectory()) m_writer->Abandon();
			if (m_writer->GetStream()) {
				m_state = State::Open;
				m_pieces.emplace(*m_writer);
			}
			return m_state == State::Open;
		}
		bool Write(std::string_view text) override
		{
			if (!Open()) return false;
			return m_pieces->Write(text);
		}
		// The text comes in pieces of half a mebibyte, written on a thread of their own while
		// the next is made; the disk writes each back as it comes, instead of all of them in
		// Commit's sync.
		bool Take(HugeText &text) override
		{
			if (!Open()) return false;
			return m_pieces->Take(text);
		}
		void Discard() override
		{
			// Keeps the outcome of opening; the next text opens a fresh temporary file.
			m_pieces.reset();
			m_writer.reset();
			if (m_state == State::Open) m_state = State::NotTried;
		}
		bool Commit() { return m_writer && m_pieces && m_pieces->Finish() && m_writer->Commit(); }
		bool Refused() const { return m_state == State::Refused; }
		bool OpenFailed() const { return m_state == State::OpenFailed; }

	private:
		enum class State { NotTried,
			Open,
			Refused,
			OpenFailed };
		FileSystem::FileSourceFS &m_source;
		std::string m_name;
		std::string m_path;
		State m_state = State::NotTried;
		std::optional<FileSystem::AtomicFileWriter> m_writer;
		std::optional<PieceWriter> m_pieces; // writes to m_writer, so is destroyed before it
	};

	int Run(std::vector<std::string> args)
	{
		int indent = -1;
		if (!args.empty() && args[0] == "--pretty") {
			indent = 2;
			args.erase(args.begin());
		}
		if (args.empty() || args.size() > 2) {
			std::puts(Usage().c_str());
			return 1;
		}
		const std::string &input = args[0];
		const std::string output = args.size() > 1 ? args[1] : input + ".json";

		std::string inputPath;
		if (!ResolveSavePath(input, inputPath)) {
			ReportOutsidePath("Input", input);
			return 1;
		}

		FileSystem::FileSourceFS &source = FileSystem::userFiles;
		if (!source.Lookup(inputPath).Exists()) {
			std::printf("Input file %s could not be found.\n", input.c_str());
			std::printf("%s\n", inputPath.c_str());
			return 1;
		}
		RefCountedPtr<FileSystem::FileData> data = source.ReadFile(inputPath);
		if (!data) {
			std::printf("Could not open file %s.\n", input.c_str());
			return 1;
		}

		OutputFile out(source, output);
		const SaveDumper::Result result = SaveDumper::Dump(data->GetData(), size_t(data->GetSize()), indent, out);
		switch (result.status) {
		case SaveDumper::Status::Ok:
		case SaveDumper::Status::OutputFailed:
		case SaveDumper::Status::InvalidText:
			break;
		case SaveDumper::Status::DecompressFailed:
			std::puts("Decompressing saved data failed - saved game is corrupt.");
			return 3;
		case SaveDumper::Status::ParseFailed:
			std::printf("Saved game is not a valid JSON object: %s.\n", result.message.c_str());
			return 2;
		case SaveDumper::Status::NotObject:
			std::puts("Saved game's root is not a JSON object.");
			return 2;
		}

		// The output is opened before any text is written to it, so its failures come before a
		// text that cannot be written; the writer may have stopped before it tried to open it.
		if (result.status == SaveDumper::Status::InvalidText) out.Open();
		if (out.Refused()) {
			ReportOutsidePath("Output", output);
			return 1;
		}
		if (out.OpenFailed()) {
			std::printf("Could not open output file %s.\n", output.c_str());
			return 1;
		}
		if (result.status == SaveDumper::Status::InvalidText) {
			std::fprintf(stderr, "Saved game %s holds text that is not valid UTF-8: %s.\n", input.c_str(), result.message.c_str());
			return 2;
		}
		if (result.status == SaveDumper::Status::OutputFailed || !out.Commit()) {
			std::fprintf(stderr, "Could not write output file %s.\n", output.c_str());
			return 1;
		}
		return 0;
	}

} // namespace

int main(int argc, char **argv)
{
	try {
		return Run(std::vector<std::string>(argv + 1, argv + argc));
	} catch (const std::exception &e) {
		std::fprintf(stderr, "drellic: %s\n", e.what());
		return 1;
	}
}
