// libFuzzer target: arbitrary bytes as a DDS file.
//
//   fuzz_dds_image -max_len=4096 corpus/
//
// The reader must refuse or accept every input without reading past it (run under
// AddressSanitizer), and what it accepts must be consistent with the input's length.

#include "graphics/DDSImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	DDSImage img;
	std::string error;
	const size_t copied = img.ReadFromMemory(data, size, &error);
	if (copied == 0) {
		if (img.GetData() || error.empty()) std::abort();
		return 0;
	}
	if (size < DDSImage::DATA_OFFSET || copied > size - DDSImage::DATA_OFFSET) std::abort();
	if (copied != size_t(img.GetTotalSize()) || !img.GetData()) std::abort();
	// Touch every byte the reader claims to hold.
	unsigned sum = 0;
	for (size_t i = 0; i < copied; ++i)
		sum += img.GetData()[i];
	(void)sum;
	return 0;
}
