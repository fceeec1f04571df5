/*
 * Writes scene graph nodes to a binary stream and rebuilds them from it. Save puts four common
 * fields first, then the data of the node's own type; the loaders read only that second part, so
 * the reader must already stand past the common fields. Child nodes are not handled on either
 * side. The type-specific fields carry no tags, so a loader has to read exactly the order and
 * widths Save wrote, and a change to one needs the same change in the other. Materials are stored
 * by name and looked up again through the loader in the NodeDatabase.
 */
#include "scenegraph/loader/NodeRecords.h"

#include "collider/SerializerReader.h"
#include "collider/SerializerWriter.h"
#include "graphics/IndexBuffer.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/LOD.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/StaticGeometry.h"
#include "scenegraph/Tag.h"
#include "scenegraph/Thruster.h"
#include "scenegraph/loader/BinaryConverter.h"

#include <cstring>
#include <string>

namespace SceneGraph::NodeRecords {

	namespace {
		void WriteMatrix(Serializer::Writer &w, const matrix4x4f &m)
		{
			// Elements go out in the matrix's own index order, which ReadMatrix repeats.
			for (int i = 0; i < 16; ++i) w.Float(m[i]);
		}

		matrix4x4f ReadMatrix(Serializer::Reader &r)
		{
			matrix4x4f m;
			for (int i = 0; i < 16; ++i) m[i] = r.Float();
			return m;
		}

		// A count of elements of the given size that must fit in what is left of the data.
		uint32_t ReadCount(Serializer::Reader &r, size_t elementSize)
		{
			const uint32_t n = r.Int32();
			// Checked before anything is allocated for the elements. The product is taken in 64
			// bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and pass.
			if (uint64_t(n) * elementSize > r.Remaining()) throw std::out_of_range("Serializer::Reader encountered truncated stream.");
			return n;
		}
	} // namespace

	// A node that matches none of the branches, such as a plain Group, gets the common fields
	// alone. model is used only to name the materials of a StaticGeometry.
	void Save(Serializer::Writer &w, Node &node, Model *model)
	{
		w.String(node.GetTypeName());
		w.String(node.GetName());
		w.Int32(node.GetNodeMask());
		w.Int32(node.GetNodeFlags());

		if (auto *lod = dynamic_cast<LOD *>(&node)) {
			w.Int32(uint32_t(lod->GetPixelSizes().size()));
			for (uint32_t s : lod->GetPixelSizes()) w.Int32(s);
		} else if (auto *mt = dynamic_cast<MatrixTransform *>(&node)) {
			WriteMatrix(w, mt->GetTransform()); // MatrixTransform and Tag alike
		} else if (auto *sg = dynamic_cast<StaticGeometry *>(&node)) {
			const auto &box = sg->GetBoundingBox();
			w.Double(box.min.x), w.Double(box.min.y), w.Double(box.min.z);
			w.Double(box.max.x), w.Double(box.max.y), w.Double(box.max.z);
			w.Int32(sg->GetNumMeshes());
			for (unsigned int i = 0; i < sg->GetNumMeshes(); ++i) {
				StaticGeometry::Mesh &mesh = sg->GetMeshAt(i);
				w.String(model->GetNameForMaterial(mesh.material.Get()));
				w.Int32(uint32_t(mesh.vertexAttribs));
				Graphics::VertexBuffer *vb = mesh.vertexBuffer.Get();
				const uint32_t count = vb->GetSize();
				w.Int32(count);
				const char *vdata = vb->Map<char>(Graphics::BufferMapMode::READ);
				// The stride is not stored; LoadStaticGeometry derives it from the attribute set
				// written above, so the buffer's stride must be the one expected there.
				w.Blob(vdata, size_t(count) * vb->GetStride());
				vb->Unmap();
				Graphics::IndexBuffer *ib = mesh.indexBuffer.Get();
				const uint32_t icount = ib->GetSize();
				w.Int32(icount);
				const uint32_t *idata = ib->Map(Graphics::BufferMapMode::READ);
				w.Blob(idata, size_t(icount) * 4);
				ib->Unmap();
			}
		} else if (auto *cg = dynamic_cast<CollisionGeometry *>(&node)) {
			w.Int32(uint32_t(cg->GetVertices().size()));
			for (const vector3f &v : cg->GetVertices()) w.Float(v.x), w.Float(v.y), w.Float(v.z);
			w.Int32(uint32_t(cg->GetIndices().size()));
			for (uint32_t i : cg->GetIndices()) w.Int32(i);
			w.Int32(cg->GetTriFlag());
			w.Byte(cg->IsDynamic() ? 1 : 0);
		} else if (auto *th = dynamic_cast<Thruster *>(&node)) {
			w.Byte(th->GetLinearOnly() ? 1 : 0);
			const vector3f &d = th->GetDirection(), &p = th->GetPosition();
			w.Float(d.x), w.Float(d.y), w.Float(d.z);
			w.Float(p.x), w.Float(p.y), w.Float(p.z);
		}
	}

	Node *LoadGroup(NodeDatabase &db)
	{
		return new Group(db.loader->GetRenderer());
	}

	Node *LoadMatrixTransform(NodeDatabase &db)
	{
		return new MatrixTransform(db.loader->GetRenderer(), ReadMatrix(*db.reader));
	}

	Node *LoadTag(NodeDatabase &db)
	{
		return new Tag(db.loader->GetRenderer(), ReadMatrix(*db.reader));
	}

	Node *LoadLOD(NodeDatabase &db)
	{
		Serializer::Reader &r = *db.reader;
		const uint32_t n = ReadCount(r, 4);
		std::vector<uint32_t> sizes(n);
		for (uint32_t &s : sizes) s = r.Int32();
		// Created after the last read, so a truncated stream leaves no node behind.
		LOD *lod = new LOD(db.loader->GetRenderer());
		lod->SetPixelSizes(sizes);
		return lod;
	}

	Node *LoadStaticGeometry(NodeDatabase &db)
	{
		Serializer::Reader &r = *db.reader;
		Graphics::Renderer *renderer = db.loader->GetRenderer();
		StaticGeometry *geom = new StaticGeometry(renderer);
		// The node exists before its data is read, and a bad format, decal name or count throws,
		// so it has to be freed on the way out; the local RefCountedPtrs release their own
		// objects.
		try {
			auto box = geom->GetBoundingBox();
			box.min.x = r.Double(), box.min.y = r.Double(), box.min.z = r.Double();
			box.max.x = r.Double(), box.max.y = r.Double(), box.max.z = r.Double();
			geom->SetBoundingBox(box);
			const uint32_t meshes = ReadCount(r, 16);
			for (uint32_t m = 0; m < meshes; ++m) {
				const std::string matName = r.String();
				const Graphics::VertexAttribSet attribs = Graphics::VertexAttribSet(r.Int32());
				// Only 0xB and 0x2B pass, the two sets the stride below covers: 32 bytes, or 44
				// when bit 0x20 is set.
				if ((attribs & ~0x20) != 0xB) throw LoadingError("Unsupported vertex format");
				const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(attribs);
				RefCountedPtr<Graphics::Material> material;
				if (matName.size() >= 6 && matName.compare(0, 6, "decal_") == 0) {
					unsigned int n = 0;
					// stoul throws when no digits follow the prefix; the 0 then set fails the
					// range check, so "decal_" and "decal_5" both end in LoadingError while
					// "decal_2" yields 2.
					try {
						n = unsigned(std::stoul(matName.substr(6)));
					} catch (const std::exception &) {
						n = 0;
					}
					if (n < 1 || n > 4) throw LoadingError("Bad decal material " + matName);
					material = db.loader->GetDecalMaterial(n);
				} else {
					material = db.loader->GetMaterial(matName, format);
				}
				const uint32_t stride = attribs & 0x20 ? 44 : 32;
				const uint32_t vcount = ReadCount(r, stride);
				RefCountedPtr<Graphics::VertexBuffer> vb(renderer->CreateVertexBuffer(Graphics::BufferUsage::STATIC, vcount, stride));
				char *vdst = vb->Map<char>(Graphics::BufferMapMode::WRITE);
				r.Blob(vdst, size_t(vcount) * stride);
				vb->Unmap();
				const uint32_t icount = ReadCount(r, 4);
				RefCountedPtr<Graphics::IndexBuffer> ib(renderer->CreateIndexBuffer(icount, Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT));
				uint32_t *idst = ib->Map(Graphics::BufferMapMode::WRITE);
				r.Blob(idst, size_t(icount) * 4);
				ib->Unmap();
				geom->AddMesh(attribs, vb.Get(), ib.Get(), material.Get());
			}
		} catch (...) {
			delete geom; // not yet shared with anything
			throw;
		}
		return geom;
	}

	Node *LoadCollisionGeometry(NodeDatabase &db)
	{
		Serializer::Reader &r = *db.reader;
		const uint32_t nv = ReadCount(r, 12);
		std::vector<vector3f> vertices(nv);
		for (vector3f &v : vertices) v.x = r.Float(), v.y = r.Float(), v.z = r.Float();
		const uint32_t ni = ReadCount(r, 4);
		std::vector<uint32_t> indices(ni);
		for (uint32_t &i : indices) {
			i = r.Int32();
			// With 8 vertices only 0 to 7 pass; with none, any index is refused.
			if (i >= nv) throw LoadingError("collision index past the vertices");
		}
		const uint32_t flag = r.Int32();
		const bool dynamic = r.Byte() & 1;
		CollisionGeometry *cg = new CollisionGeometry(db.loader->GetRenderer(), vertices, indices, flag);
		cg->SetDynamic(dynamic);
		return cg;
	}

	Node *LoadThruster(NodeDatabase &db)
	{
		Serializer::Reader &r = *db.reader;
		const bool linear = r.Byte() & 1;
		vector3f dir, pos;
		// Direction comes first in the record, as Save wrote it, although the constructor takes
		// the position first; swapping the reads would exchange the two without an error.
		dir.x = r.Float(), dir.y = r.Float(), dir.z = r.Float();
		pos.x = r.Float(), pos.y = r.Float(), pos.z = r.Float();
		return new Thruster(db.loader->GetRenderer(), linear, pos, dir);
	}

	// Save writes no text for a label, so nothing is read here and a label comes back with this
	// fixed text in the loader's label font.
	Node *LoadLabel3D(NodeDatabase &db)
	{
		Label3D *label = new Label3D(db.loader->GetRenderer(), db.loader->GetLabelFont());
		label->SetText("NCC-1982");
		return label;
	}

} // namespace SceneGraph::NodeRecords
