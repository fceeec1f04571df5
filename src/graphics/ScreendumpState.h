#pragma once
// The window's pixels as a renderer's Screendump hands them over.

#include <cstdint>
#include <memory>

namespace Graphics {

	struct ScreendumpState {
		std::unique_ptr<uint8_t[]> pixels; // replaced on each dump
		int32_t width = 0;
		int32_t height = 0;
		int32_t stride = 0; // bytes per source row
		int32_t bpp = 0; // bytes per pixel
	};

} // namespace Graphics
