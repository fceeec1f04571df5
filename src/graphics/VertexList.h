#pragma once
// CPU-side vertices: parallel arrays of the attributes of a set, written into GPU buffers.

#include "core/Color.h"
#include "core/vector2.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/VertexFormatDesc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Graphics {

	class VertexBuffer;

	class VertexList {
	public:
		// Reserves size entries in each array the set names.
		VertexList(VertexAttribSet attribs, int size = 0);

		// Empties every array; with a count, reserves that many again.
		void Clear(int size = 0);

		// Append one vertex to the named arrays, whatever the attribute set says.
		void Add(const vector3f &v, const Color &c);
		void Add(const vector3f &v, const Color &c, const vector3f &n);
		void Add(const vector3f &v, const Color &c, const vector2f &uv);
		void Add(const vector3f &v, const vector2f &uv);
		void Add(const vector3f &v, const vector3f &n);
		void Add(const vector3f &v, const vector3f &n, const vector2f &uv);
		void Add(const vector3f &v, const vector3f &n, const vector2f &uv, const vector3f &tang);

		// A box outline as line-list pairs: the corners between mn and mx, moved by t, walked as
		// two paths of seven segments (28 vertices, all in c) that together cover all twelve
		// edges; two edges are drawn twice.
		void AddBox(const matrix4x4f &t, const vector3d &mn, const vector3d &mx, const Color &c);

		// Overwrite vertex idx; it must be below the sizes of the arrays written.
		void Set(size_t idx, const vector3f &v);
		void Set(size_t idx, const vector3f &v, const Color &c);
		void Set(size_t idx, const vector3f &v, const Color &c, const vector3f &n);
		void Set(size_t idx, const vector3f &v, const Color &c, const vector2f &uv);
		void Set(size_t idx, const vector3f &v, const vector2f &uv);
		void Set(size_t idx, const vector3f &v, const vector3f &n);
		void Set(size_t idx, const vector3f &v, const vector3f &n, const vector2f &uv);
		void Set(size_t idx, const vector3f &v, const vector3f &n, const vector2f &uv, const vector3f &tang);

		uint32_t GetNumVerts() const { return uint32_t(position.size()); }
		VertexAttribSet GetAttributeSet() const { return m_attribs; }
		bool IsEmpty() const { return position.empty(); }

		// Interleaves the vertices into buf for the seven sets with a fixed layout (position, with
		// any of normal, colour and uv0 but not both normal and colour with uv0); the buffer's
		// size becomes the vertex count either way. False, nothing written, for any other set.
		bool WriteToBuffer(VertexBuffer *buf) const;
		// Writes the vertices in the layout of fmt (made by FromAttribSet of this list's set);
		// false, nothing written, when dstSize is below stride × vertex count.
		bool WriteVertices(const VertexFormatDesc &fmt, uint8_t *dst, size_t dstSize) const;

		std::vector<vector3f> position;
		std::vector<vector3f> normal;
		std::vector<Color> diffuse;
		std::vector<vector2f> uv0;
		std::vector<vector3f> tangent;

	private:
		VertexAttribSet m_attribs;
	};

} // namespace Graphics
