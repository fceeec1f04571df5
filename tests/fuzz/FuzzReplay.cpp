// Replays a fuzz target's corpus without libFuzzer: every regular file of the folders (or the
// files) named on the command line is handed to LLVMFuzzerTestOneInput once, in name order, so
// that the seeds and every input that ever crashed run in each CI build with any compiler. A
// target that fails aborts, which fails the test; the file being run is printed first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Optional in a target, as with libFuzzer.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

	bool ReadWhole(const std::filesystem::path &path, std::vector<uint8_t> &bytes)
	{
		std::ifstream in(path, std::ios::binary);
		if (!in)
			return false;
		bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		return !in.bad();
	}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
		return 2;
	}
	if (LLVMFuzzerInitialize)
		LLVMFuzzerInitialize(&argc, &argv);

	std::vector<std::filesystem::path> inputs;
	for (int i = 1; i < argc; ++i) {
		const std::filesystem::path arg(argv[i]);
		const size_t before = inputs.size();
		std::error_code error;
		if (std::filesystem::is_directory(arg, error)) {
			for (const auto &entry : std::filesystem::directory_iterator(arg, error))
				if (entry.is_regular_file())
					inputs.push_back(entry.path());
		} else if (std::filesystem::is_regular_file(arg, error))
			inputs.push_back(arg);
		if (error || inputs.size() == before) {
			// An empty or missing corpus would make the test pass while replaying nothing.
			std::fprintf(stderr, "%s: no inputs in '%s'\n", argv[0], argv[i]);
			return 2;
		}
	}
	std::sort(inputs.begin(), inputs.end());

	std::vector<uint8_t> bytes;
	for (const std::filesystem::path &input : inputs) {
		if (!ReadWhole(input, bytes)) {
			std::fprintf(stderr, "%s: cannot read '%s'\n", argv[0], input.c_str());
			return 2;
		}
		std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
		// A copy of exactly the input's size, so that AddressSanitizer sees reads past its end.
		std::vector<uint8_t> exact(bytes);
		LLVMFuzzerTestOneInput(exact.data(), exact.size());
	}
	std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
	return 0;
}
