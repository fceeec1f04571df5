// The OpenGL 3.2 renderer: frames and swapping, render targets, viewport and clearing, transforms
// and projections, lights and draw state.

#include "graphics/opengl/RendererOGL.h"

#include "core/Log.h"
#include "graphics/Light.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Surface.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/CheckErrors.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"

#include <GL/glew.h>
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Graphics {

	// ---- frames and swapping

	bool RendererOGL::BeginFrame()
	{
		m_renderStateCache->SetProgram(nullptr);
		return true;
	}

	bool RendererOGL::EndFrame()
	{
		uint32_t num2D = 0, numCube = 0, numArray = 0;
		uint32_t mem2D = 0, memCube = 0, memArray = 0;
		// Sorts the cached textures into three groups for the statistics. A type other than cube
		// map or 2D array is counted as a 2D texture.
		ForEachCachedTexture([&](Texture *t) {
			const uint32_t mem = t->GetTextureMemSize();
			switch (t->GetDescriptor().type) {
			case TEXTURE_CUBE_MAP:
				++numCube;
				memCube += mem;
				break;
			case TEXTURE_2D_ARRAY:
				++numArray;
				memArray += mem;
				break;
			default:
				++num2D;
				mem2D += mem;
				break;
			}
		});
		m_stats.SetStatCount(Stats::STAT_NUM_TEXTURE2D, num2D);
		m_stats.SetStatCount(Stats::STAT_MEM_TEXTURE2D, mem2D);
		m_stats.SetStatCount(Stats::STAT_NUM_TEXTUREARRAY2D, numArray);
		m_stats.SetStatCount(Stats::STAT_MEM_TEXTUREARRAY2D, memArray);
		m_stats.SetStatCount(Stats::STAT_NUM_TEXTURECUBEMAP, numCube);
		m_stats.SetStatCount(Stats::STAT_MEM_TEXTURECUBEMAP, memCube);

		uint32_t allocations = 0;
		// The allocation count is read before Reset, while it still describes this frame.
		for (auto &buffer : m_drawUniformBuffers) {
			allocations += buffer->GetNumAllocations();
			buffer->Reset();
		}
		// Keeps the buffers and empties them for the next frame, so draws that use them must have
		// been flushed by now. uploaded has to return to 0 with the vertex count: if it stayed at
		// 3200 and the next frame also wrote 3200 bytes, UploadDynamicDrawBuffers would see no
		// difference and send nothing.
		for (DynamicDrawBuffer &entry : m_dynamicDrawBuffers) {
			entry.buffer->Reset();
			entry.buffer->SetVertexCount(0);
			entry.uploaded = 0;
		}

		uint32_t programs = 0;
		for (const auto &shader : m_shaders)
			programs += uint32_t(shader.second->GetNumPrograms());

		m_stats.SetStatCount(Stats::STAT_DYNAMIC_DRAW_BUFFERS_IN_USE, uint32_t(m_dynamicDrawBuffers.size()));
		m_stats.SetStatCount(Stats::STAT_NUM_UNIFORM_DRAW_BUFFERS, uint32_t(m_drawUniformBuffers.size()));
		m_stats.SetStatCount(Stats::STAT_NUM_UNIFORM_DRAW_BUFFER_ALLOCS, allocations);
		m_stats.SetStatCount(Stats::STAT_NUM_CACHED_SHADER_PROGRAMS, programs);
		m_stats.SetStatCount(Stats::STAT_NUM_CACHED_RENDER_STATES, uint32_t(m_renderStateCache->GetNumRenderStates()));

		// The binding refers to space in a uniform buffer that was just reset and will be written
		// over. SetLights has to be called again in the next frame to fill a new block.
		m_lightsBlock = OGL::UniformBufferBinding {};
		return true;
	}

	bool RendererOGL::SwapBuffers()
	{
		RenderStateDesc present;
		present.blendMode = BlendMode::SOLID;
		present.cullMode = CullMode::BACK;
		present.primitiveType = PrimitiveType::TRIANGLES;
		present.depthTest = true;
		present.depthWrite = true;
		present.scissorTest = false;
		m_renderStateCache->ApplyRenderState(present);

		// Without a render target there is nothing to copy; the window keeps what it has.
		if (m_activeRenderTarget) {
			// Source and destination have the same extents, so the copy is not scaled. The null
			// destination stands for the window.
			const ViewportExtents extents(0, 0, m_width, m_height);
			m_drawCommandList->AddBlitRenderTargetCmd(m_activeRenderTarget, nullptr, extents, extents, false, true);
			m_presentedRenderTarget = m_activeRenderTarget;
		}
		// The copy is only recorded so far; it must run before SDL_GL_SwapWindow to appear in this
		// frame.
		FlushCommandBuffers();
		OGL::CheckErrors("SwapBuffers", 652);
		SDL_GL_SwapWindow(m_window);

		// The next frame has to choose its target again. Until it does, the passes recorded by
		// SetViewport go to the window.
		m_activeRenderTarget = nullptr;
		m_renderStateCache->ResetState();
		m_stats.NextFrame();
		return true;
	}

	// ---- render targets, viewport and clearing

	bool RendererOGL::SetRenderTarget(RenderTarget *target)
	{
		// Runs what was recorded for the previous target before switching. The new pass takes over
		// the current viewport, so a target of another size needs its own SetViewport.
		FlushCommandBuffers();
		m_activeRenderTarget = target;
		m_drawCommandList->AddRenderPassCmd(target, m_viewport);
		OGL::CheckErrors("SetRenderTarget", 673);
		return true;
	}

	void RendererOGL::OnRenderTargetDestroyed(RenderTarget *target)
	{
		// The state cache can already be gone, because the destructor resets it and targets may be
		// destroyed later. The two pointers below do not own their targets and are cleared so that
		// they do not dangle.
		if (m_renderStateCache) m_renderStateCache->OnRenderTargetDestroyed(target);
		if (m_activeRenderTarget == target) m_activeRenderTarget = nullptr;
		if (m_presentedRenderTarget == target) m_presentedRenderTarget = nullptr;
	}

	void RendererOGL::CopyRenderTarget(RenderTarget *src, RenderTarget *dst, ViewportExtents srcExtents, ViewportExtents dstExtents, bool linearFilter)
	{
		m_drawCommandList->AddBlitRenderTargetCmd(src, dst, srcExtents, dstExtents, false, linearFilter);
		// The blit binds other framebuffers, so a new pass returns to the active target and
		// viewport for the draws that follow.
		m_drawCommandList->AddRenderPassCmd(m_activeRenderTarget, m_viewport);
	}

	void RendererOGL::ResolveRenderTarget(RenderTarget *src, RenderTarget *dst, const ViewportExtents &extents)
	{
		// When both targets have depth textures, depth is copied too. The filter is then not
		// linear, because OpenGL allows only nearest filtering in a blit that includes depth.
		if (src && dst && src->GetDepthTexture() && dst->GetDepthTexture()) {
			m_drawCommandList->AddBlitRenderTargetCmd(src, dst, extents, extents, true, false);
		} else if (extents.w <= m_width && extents.h <= m_height) {
			// Goes through the window in two blits, using its lower left corner as the stopover
			// and overwriting what was there. The area has to fit: with a window of 1920 by 1080,
			// extents of 1024 by 512 take this path and 2048 by 2048 are copied directly.
			const ViewportExtents window(0, 0, extents.w, extents.h);
			m_drawCommandList->AddBlitRenderTargetCmd(src, nullptr, extents, window, false, true);
			m_drawCommandList->AddBlitRenderTargetCmd(nullptr, dst, window, extents, false, true);
		} else {
			m_drawCommandList->AddBlitRenderTargetCmd(src, dst, extents, extents, false, true);
		}
		m_drawCommandList->AddRenderPassCmd(m_activeRenderTarget, m_viewport);
	}

	bool RendererOGL::SetScissor(ViewportExtents scissor)
	{
		m_drawCommandList->AddScissorCmd(scissor);
		return true;
	}

	bool RendererOGL::ClearScreen(const Color &color, bool depth)
	{
		m_drawCommandList->AddClearCmd(true, depth, color);
		return true;
	}

	bool RendererOGL::ClearDepthBuffer()
	{
		// The first flag leaves the colours alone, so the colour passed here has no effect.
		m_drawCommandList->AddClearCmd(false, true, Color(0, 0, 0, 255));
		return true;
	}

	bool RendererOGL::SetViewport(ViewportExtents viewport)
	{
		// Kept as well as recorded, because SetRenderTarget and the passes after a blit start
		// again from m_viewport.
		m_viewport = viewport;
		m_drawCommandList->AddRenderPassCmd(m_activeRenderTarget, viewport);
		return true;
	}

	// ---- transforms and projections

	bool RendererOGL::SetTransform(const matrix4x4f &m)
	{
		m_modelViewMat = m;
		return true;
	}

	matrix4x4f RendererOGL::MakePerspective(float fov, float aspect, float near_, float far_)
	{
		// The constant turns degrees into radians, and f is the cotangent of half the vertical
		// angle: 90 degrees give 1. Elements not assigned below rely on the default constructor of
		// matrix4x4f to be zero.
		const float f = 1.0f / std::tan(fov * 0.017453292f * 0.5f);
		matrix4x4f m;
		m[0] = f / aspect;
		m[5] = f;
		// Depth is (m[10] * z + m[14]) / -z with the view along negative z. For near 1 and far
		// 101, m[10] is 0.01 and m[14] is 1.01: z = -1 gives (-0.01 + 1.01) / 1 = 1, and z = -101
		// gives (-1.01 + 1.01) / 101 = 0. The planes must differ, or this divides by zero.
		m[10] = near_ / (far_ - near_);
		m[11] = -1.0f;
		m[14] = near_ * far_ / (far_ - near_);
		return m;
	}

	matrix4x4f RendererOGL::MakeOrthographic(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax)
	{
		matrix4x4f m;
		m[0] = 2.0f / (xmax - xmin);
		m[5] = 2.0f / (ymax - ymin);
		// Depth is linear here, with 1 at z = -zmin and 0 at z = -zmax. For zmin -1 and zmax 1,
		// m[10] and m[14] are both 0.5, so z = 1 gives 1 and z = -1 gives 0.
		m[10] = 1.0f / (zmax - zmin);
		// The swapped denominator supplies the minus sign of the offset. For x from 0 to 800 the
		// scale is 0.0025 and the offset 800 / -800 = -1, so 0 maps to -1 and 800 to 1.
		m[12] = (xmin + xmax) / (xmin - xmax);
		m[13] = (ymin + ymax) / (ymin - ymax);
		m[14] = zmax / (zmax - zmin);
		m[15] = 1.0f;
		return m;
	}

	bool RendererOGL::SetPerspectiveProjection(float fov, float aspect, float near_, float far_)
	{
		SetFov(fov);
		m_projectionMat = MakePerspective(fov, aspect, near_, far_);
		return true;
	}

	bool RendererOGL::SetOrthographicProjection(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax)
	{
		m_projectionMat = MakeOrthographic(xmin, xmax, ymin, ymax, zmin, zmax);
		return true;
	}

	bool RendererOGL::SetProjection(const matrix4x4f &m)
	{
		m_projectionMat = m;
		return true;
	}

	// ---- lights and draw state

	bool RendererOGL::SetWireFrameMode(bool enabled)
	{
		// glPolygonMode takes effect at once and is not recorded, so earlier draws are run first;
		// otherwise they would be drawn in the new mode.
		FlushCommandBuffers();
		glPolygonMode(GL_FRONT_AND_BACK, enabled ? GL_LINE : GL_FILL);
		return true;
	}

	bool RendererOGL::SetLightIntensity(unsigned int count, const float *intensities)
	{
		// Limited to the lights set by the last SetLights. The uniform block written there is not
		// changed, only the copies in m_lights.
		const unsigned int n = std::min(count, m_numLights);
		for (unsigned int i = 0; i < n; ++i)
			m_lights[i].SetIntensity(intensities[i]);
		return true;
	}

	bool RendererOGL::SetLights(unsigned int count, const Light *lights)
	{
		// With no lights, the counts are cleared and false is returned, but no new block is
		// allocated and m_lightsBlock stays as it was.
		if (count == 0) {
			m_numLights = 0;
			m_numDirLights = 0;
			return false;
		}
		const unsigned int n = std::min(count, unsigned(kMaxLights));
		m_numLights = n;
		m_numDirLights = 0;

		// The block has a fixed size whatever the number of lights, and each call takes a fresh
		// one. Draws already recorded can thus keep reading the earlier block, and Allocate points
		// m_lightsBlock at the new one.
		OGL::UniformLinearBuffer *buffer = GetDrawUniformBuffer(OGL::Material::kLightDataSize);
		float *block = static_cast<float *>(buffer->Allocate(OGL::Material::kLightDataSize, m_lightsBlock));
		for (unsigned int i = 0; i < n; ++i) {
			const Light &l = lights[i];
			m_lights[i].SetPosition(l.GetPosition());
			m_lights[i].SetDiffuse(l.GetDiffuse());
			m_lights[i].SetSpecular(l.GetSpecular());
			const bool directional = l.GetType() == Light::LIGHT_DIRECTIONAL;
			if (directional) ++m_numDirLights;
			// A light takes 12 floats, or 48 bytes: diffuse, specular, then position, four floats
			// each. Light 2 starts at float 24. This layout must match the light block in the
			// shaders.
			float *e = block + 12 * i;
			const Color &d = l.GetDiffuse();
			const Color &s = l.GetSpecular();
			e[0] = d.r / 255.0f, e[1] = d.g / 255.0f, e[2] = d.b / 255.0f, e[3] = d.a / 255.0f;
			e[4] = s.r / 255.0f, e[5] = s.g / 255.0f, e[6] = s.b / 255.0f, e[7] = s.a / 255.0f;
			e[8] = l.GetPosition().x, e[9] = l.GetPosition().y, e[10] = l.GetPosition().z;
			// The fourth position component tells the kinds apart: 0 marks a direction, which a
			// translation does not affect, and 1 marks a point in space.
			e[11] = directional ? 0.0f : 1.0f;
		}
		// The block is complete here, but it goes out with the buffer's Flush in
		// FlushCommandBuffers.
		buffer->Unmap();
		return true;
	}

	bool RendererOGL::SetAmbientColor(const Color &c)
	{
		m_ambient = c;
		return true;
	}

} // namespace Graphics
