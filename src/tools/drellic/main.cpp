// drellic: writes a saved game from the user folder's "savefiles" as readable JSON beside it.
//
//     drellic [--pretty] <input> [output]
//
// Exit status: 0 written; 1 usage, path or file errors; 2 the saved game does not decode, its root
// is not an object or it holds text that is not UTF-8; 3 its gzip data does not inflate. The
// program reads and writes through the user folder's source alone and logs to the console only.

#include "SaveDumper.h"
#include "filesystem/FileSystem.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

	const char kUsage[] =
		"drellic - Dump saved games to JSON for easy inspection.\n"
		"All paths are relative to the kestrix data folder.\n"
		"USAGE: drellic [--pretty] <input> [output]";

	const char kSaveFolder[] = "savefiles";

	// The path of name below the saved-game folder; false (with a message) when name is absolute
	// or climbs out of it.
	bool ResolveSavePath(const std::string &name, const char *role, std::string &path)
	{
		try {
			path = FileSystem::JoinPathBelow(kSaveFolder, name);
			return true;
		} catch (const std::invalid_argument &) {
			std::fprintf(stderr, "%s path %s is not inside the %s folder.\n", role, name.c_str(), kSaveFolder);
			return false;
		}
	}

	// The output file, created on the first text: a saved game that does not decode leaves nothing
	// behind, and the file's errors come after the saved game's own. Written beside the target and
	// renamed over it, so a failure never leaves a torn file.
	class OutputFile : public SaveDumper::Output {
	public:
		OutputFile(FileSystem::FileSourceFS &source, const std::string &path) :
			m_source(source), m_path(path) {}

		bool Write(std::string_view text) override
		{
			if (!m_writer) {
				m_writer.emplace(m_source.OpenAtomicWriter(m_path));
				// A folder cannot be opened as the file it names, though a file beside it can.
				if (m_writer->GetStream() && m_source.Lookup(m_path).IsDirectory()) m_writer->Abandon();
				m_openFailed = !m_writer->GetStream();
			}
			return m_writer->Write(text);
		}
		void Discard() override { m_writer.reset(); }
		bool Commit() { return m_writer && m_writer->Commit(); }
		bool OpenFailed() const { return m_openFailed; }

	private:
		FileSystem::FileSourceFS &m_source;
		std::string m_path;
		std::optional<FileSystem::AtomicFileWriter> m_writer;
		bool m_openFailed = false;
	};

	int Run(std::vector<std::string> args)
	{
		int indent = -1;
		if (!args.empty() && args[0] == "--pretty") {
			indent = 2;
			args.erase(args.begin());
		}
		if (args.empty() || args.size() > 2) {
			std::puts(kUsage);
			return 1;
		}
		const std::string &input = args[0];
		const std::string output = args.size() > 1 ? args[1] : input + ".json";

		std::string inputPath, outputPath;
		if (!ResolveSavePath(input, "Input", inputPath) || !ResolveSavePath(output, "Output", outputPath))
			return 1;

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

		OutputFile out(source, outputPath);
		const SaveDumper::Result result = SaveDumper::Dump(data->GetData(), size_t(data->GetSize()), indent, out);
		switch (result.status) {
		case SaveDumper::Status::Ok:
		case SaveDumper::Status::OutputFailed:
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
		case SaveDumper::Status::InvalidText:
			std::fprintf(stderr, "Saved game %s holds text that is not valid UTF-8: %s.\n", input.c_str(), result.message.c_str());
			return 2;
		}

		if (out.OpenFailed()) {
			std::printf("Could not open output file %s.\n", output.c_str());
			return 1;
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
