/*
 * Collects vertices in one array per attribute and interleaves them into a buffer's layout. The
 * attribute set decides what Clear reserves and what is written out, but Add and Set ignore it, so
 * callers must choose overloads that match the set. The length of position is the vertex count for
 * everything here. WriteToBuffer derives the layout from the set, checks the buffer, maps it and
 * lets WriteVertices do the copying.
 */
#include "graphics/VertexList.h"

#include "graphics/VertexBuffer.h"

#include <cstring>

namespace Graphics {

	VertexList::VertexList(VertexAttribSet attribs, int size) :
		m_attribs(attribs)
	{
		// Needs m_attribs already set, since Clear reads it to choose the arrays to reserve.
		Clear(size);
	}

	// The attribute set survives, so the list can be refilled for the same layout. Both position
	// bits share the position array.
	void VertexList::Clear(int size)
	{
		position.clear();
		normal.clear();
		diffuse.clear();
		uv0.clear();
		tangent.clear();
		if (size > 0) {
			if (m_attribs & (VertexAttrib::VERTEX | VertexAttrib::VERTEX_2D)) position.reserve(size);
			if (m_attribs & VertexAttrib::NORMAL) normal.reserve(size);
			if (m_attribs & VertexAttrib::COLOR) diffuse.reserve(size);
			if (m_attribs & VertexAttrib::UV0) uv0.reserve(size);
			if (m_attribs & VertexAttrib::TANGENT) tangent.reserve(size);
		}
	}

	void VertexList::AddBox(const matrix4x4f &t, const vector3d &mn, const vector3d &mx, const Color &c)
	{
		// Corner i takes max x when bit 0 is set, max y for bit 1, max z for bit 2.
		vector3f p[8];
		// Corner 5 (binary 101) gets max x, min y and max z. Bounds are narrowed to float before
		// the transform is applied.
		for (int i = 0; i < 8; ++i)
			p[i] = t * vector3f(float(i & 1 ? mx.x : mn.x), float(i & 2 ? mx.y : mn.y), float(i & 4 ? mx.z : mn.z));
		// Neighbouring corners in a path differ in one bit, so each step follows a box edge. The
		// edges 4-5 and 2-3 occur in both paths.
		static const int paths[2][8] = { { 0, 1, 3, 2, 0, 4, 5, 1 }, { 7, 6, 4, 5, 7, 3, 2, 6 } };
		for (const auto &path : paths)
			for (int i = 0; i < 7; ++i) {
				Add(p[path[i]], c);
				Add(p[path[i + 1]], c);
			}
	}

	// Each overload grows only the arrays it is given. Mixing overloads in one list shifts later
	// entries, because index i must mean the same vertex in every array.
	void VertexList::Add(const vector3f &v, const Color &c)
	{
		position.push_back(v);
		diffuse.push_back(c);
	}
	void VertexList::Add(const vector3f &v, const Color &c, const vector3f &n)
	{
		position.push_back(v);
		diffuse.push_back(c);
		normal.push_back(n);
	}
	void VertexList::Add(const vector3f &v, const Color &c, const vector2f &uv)
	{
		position.push_back(v);
		diffuse.push_back(c);
		uv0.push_back(uv);
	}
	void VertexList::Add(const vector3f &v, const vector2f &uv)
	{
		position.push_back(v);
		uv0.push_back(uv);
	}
	void VertexList::Add(const vector3f &v, const vector3f &n)
	{
		position.push_back(v);
		normal.push_back(n);
	}
	void VertexList::Add(const vector3f &v, const vector3f &n, const vector2f &uv)
	{
		position.push_back(v);
		normal.push_back(n);
		uv0.push_back(uv);
	}
	void VertexList::Add(const vector3f &v, const vector3f &n, const vector2f &uv, const vector3f &tang)
	{
		position.push_back(v);
		normal.push_back(n);
		uv0.push_back(uv);
		tangent.push_back(tang);
	}

	// The indexing is unchecked and never grows an array, so the vertex must have been added with
	// the same attributes before.
	void VertexList::Set(size_t idx, const vector3f &v) { position[idx] = v; }
	void VertexList::Set(size_t idx, const vector3f &v, const Color &c)
	{
		position[idx] = v;
		diffuse[idx] = c;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const Color &c, const vector3f &n)
	{
		position[idx] = v;
		diffuse[idx] = c;
		normal[idx] = n;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const Color &c, const vector2f &uv)
	{
		position[idx] = v;
		diffuse[idx] = c;
		uv0[idx] = uv;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const vector2f &uv)
	{
		position[idx] = v;
		uv0[idx] = uv;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const vector3f &n)
	{
		position[idx] = v;
		normal[idx] = n;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const vector3f &n, const vector2f &uv)
	{
		position[idx] = v;
		normal[idx] = n;
		uv0[idx] = uv;
	}
	void VertexList::Set(size_t idx, const vector3f &v, const vector3f &n, const vector2f &uv, const vector3f &tang)
	{
		position[idx] = v;
		normal[idx] = n;
		uv0[idx] = uv;
		tangent[idx] = tang;
	}

	namespace {
		// Copies the attribute of vertex i into dst when the list has it; the arrays were filled
		// in parallel, but a caller may have added to some of them only.
		template <typename T>
		void Put(uint8_t *dst, const std::vector<T> &src, size_t i)
		{
			// For a missing entry the destination bytes stay as they were. The copy spans
			// sizeof(T), so T has to match the size in the attribute table.
			if (i < src.size()) std::memcpy(dst, &src[i], sizeof(T));
		}
	} // namespace

	bool VertexList::WriteToBuffer(VertexBuffer *buf) const
	{
		using namespace VertexAttrib;
		const uint32_t n = GetNumVerts();
		const VertexAttribSet set = m_attribs;
		const bool fixedLayout = set == VERTEX || set == (VERTEX | NORMAL) || set == (VERTEX | COLOR) ||
			set == (VERTEX | NORMAL | COLOR) || set == (VERTEX | UV0) || set == (VERTEX | NORMAL | UV0) ||
			set == (VERTEX | COLOR | UV0);
		if (fixedLayout) {
			const VertexFormatDesc fmt = VertexFormatDesc::FromAttribSet(set);
			const size_t stride = fmt.bindings[0].stride;
			// The buffer must hold the vertices; a short buffer keeps its old contents.
			if (n > buf->GetCapacity() || buf->GetStride() != stride) {
				// A count above the capacity is refused here and the old size stays; if only the
				// stride differs, the count is still taken.
				buf->SetVertexCount(n);
				return false;
			}
			uint8_t *dst = buf->Map<uint8_t>(BufferMapMode::WRITE);
			// The result can be ignored: the count was checked against the capacity, so the mapped
			// size suffices.
			WriteVertices(fmt, dst, size_t(buf->GetCapacity()) * stride);
			buf->Unmap();
		}
		// Sets without a fixed layout come straight here: only the count changes, and false tells
		// the caller that no vertices were written.
		buf->SetVertexCount(n);
		return fixedLayout;
	}

	bool VertexList::WriteVertices(const VertexFormatDesc &fmt, uint8_t *dst, size_t dstSize) const
	{
		const size_t stride = fmt.bindings[0].stride;
		const size_t n = GetNumVerts();
		if (dstSize < stride * n) return false;

		VertexAttrib::Bit order[VertexFormatDesc::kMaxAttribs];
		// Capping at the format's own count keeps order[j] paired with fmt.attribs[j]. The pairing
		// holds only if fmt was built from this list's set.
		const int numAttribs = GetAttribsInOrder(m_attribs, order, fmt.GetNumAttribs());
		for (size_t i = 0; i < n; ++i) {
			uint8_t *vtx = dst + i * stride;
			for (int j = 0; j < numAttribs; ++j) {
				// For position, normal and uv0 the stride is 32, so vertex 2 has its uv0 at 2 * 32
				// + 24 = 88. The attribute's binding index isn't consulted; all go into the one
				// destination.
				uint8_t *at = vtx + fmt.attribs[j].GetOffset();
				switch (order[j]) {
				case VertexAttrib::VERTEX: Put(at, position, i); break;
				case VertexAttrib::NORMAL: Put(at, normal, i); break;
				case VertexAttrib::COLOR: Put(at, diffuse, i); break;
				case VertexAttrib::UV0: Put(at, uv0, i); break;
				case VertexAttrib::TANGENT: Put(at, tangent, i); break;
				default: break; // VERTEX_2D has no array of its own
				}
			}
		}
		return true;
	}

} // namespace Graphics
