#pragma once
// Base of the renderer's GPU buffers: reference-counted, in one map mode at a time.

#include "core/RefCounted.h"

#include <cstdint>

namespace Graphics {

	enum class BufferUsage : uint8_t {
		STATIC = 0, // written once
		DYNAMIC = 1, // rewritten often
	};

	enum class BufferMapMode : int32_t {
		NONE = 0,
		WRITE = 1,
		READ = 2,
	};

	// Width of the indices of an index buffer.
	enum IndexBufferSize : uint8_t {
		INDEX_BUFFER_16BIT = 0,
		INDEX_BUFFER_32BIT = 1,
	};

	class Mappable : public RefCounted {
	public:
		BufferMapMode GetMapMode() const { return m_mapMode; }

	protected:
		BufferMapMode m_mapMode = BufferMapMode::NONE;
	};

} // namespace Graphics
