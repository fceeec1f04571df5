/*
 * Supplies the factory side of the renderer that draws nothing. Each Create call returns a new
 * CPU-side object as a raw pointer, which callers such as GridSphere and ListMesh put into a
 * RefCountedPtr. RegisterRenderer ties CreateRenderer to the renderer type, and the mesh-from-list
 * call is built from the vertex buffer and mesh calls.
 */
#include "graphics/dummy/RendererDummy.h"

#include "graphics/VertexList.h"
#include "graphics/dummy/IndexBuffer.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/MeshObject.h"
#include "graphics/dummy/RenderTarget.h"
#include "graphics/dummy/TextureDummy.h"
#include "graphics/dummy/UniformBuffer.h"
#include "graphics/dummy/VertexBuffer.h"

namespace Graphics {

	void RendererDummy::RegisterRenderer()
	{
		Graphics::RegisterRenderer(RENDERER_DUMMY, &RendererDummy::CreateRenderer);
	}

	Renderer *RendererDummy::CreateRenderer(const Settings &)
	{
		return new RendererDummy();
	}

	RendererDummy::RendererDummy() :
		Renderer(nullptr, 0, 0)
	{
	}

	// The shader name and vertex format are ignored, so an unknown shader name does not fail here.
	Material *RendererDummy::CreateMaterial(const std::string &, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &)
	{
		return new Dummy::Material(descriptor, state);
	}

	// Nothing is read from the source material: the result depends only on the descriptor and
	// state passed in.
	Material *RendererDummy::CloneMaterial(const Material *, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &)
	{
		return new Dummy::Material(descriptor, state);
	}

	Texture *RendererDummy::CreateTexture(const TextureDescriptor &descriptor)
	{
		return new TextureDummy(descriptor);
	}

	RenderTarget *RendererDummy::CreateRenderTarget(const RenderTargetDesc &desc)
	{
		return new Dummy::RenderTarget(desc);
	}

	VertexBuffer *RendererDummy::CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride)
	{
		return new Dummy::VertexBuffer(usage, numVertices, stride);
	}

	IndexBuffer *RendererDummy::CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize)
	{
		return new Dummy::IndexBuffer(size, usage, elementSize);
	}

	UniformBuffer *RendererDummy::CreateUniformBuffer(uint32_t size, BufferUsage usage)
	{
		return new Dummy::UniformBuffer(size, usage);
	}

	MeshObject *RendererDummy::CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib)
	{
		return new Dummy::MeshObject(format, vb, ib);
	}

	MeshObject *RendererDummy::CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage)
	{
		// Sized for the list; nothing is drawn, so the vertices themselves are not copied.
		const VertexFormatDesc format = VertexFormatDesc::FromAttribSet(list->GetAttributeSet());
		// The capacity becomes exactly the list's vertex count, the figure ListMesh::Changed tests
		// to decide whether a mesh must be replaced.
		VertexBuffer *vb = CreateVertexBuffer(usage, list->GetNumVerts(), format.bindings[0].stride);
		// ib may be null, as it is from ListMesh, for a mesh without indices.
		return CreateMeshObject(format, vb, ib);
	}

	const RenderStateDesc &RendererDummy::GetMaterialRenderState(const Material *material)
	{
		// The cast is unchecked: material must be non-null and created by this renderer. The
		// returned reference is valid only as long as the material lives.
		return static_cast<const Dummy::Material *>(material)->GetRenderState();
	}

} // namespace Graphics
