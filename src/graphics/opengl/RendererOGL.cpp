// The OpenGL 3.2 renderer. Sections, in order:
//   creation, start-up report and shut-down
//   capabilities and settings
//   frames and swapping
//   render targets, viewport and clearing
//   transforms and projections
//   lights and draw state
//   per-frame buffers and the command list
//   draw calls
//   creating materials, textures, targets and buffers
//   shaders and screen dumps
//   statistics and the internal draw paths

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

	namespace {
		const char *const s_noGL32 = "Kestrix can not run on your graphics card as it does not appear to support OpenGL 3.2\n"
									 "Please check to see if your GPU driver vendor has an updated driver - or that drivers are installed correctly.";
		const char *const s_noS3TC = "OpenGL extension GL_EXT_texture_compression_s3tc not supported.\n"
									 "Kestrix can not run on your graphics card as it does not support compressed (DXTn/S3TC) format textures.";
		const char *const s_noCompressedFormats = "GL_NUM_COMPRESSED_TEXTURE_FORMATS is zero.\n"
												  "Kestrix can not run on your graphics card as it does not support compressed (DXTn/S3TC) format textures.";
		const char *const s_noAttribBinding = "OpenGL extension GL_ARB_vertex_attrib_binding not supported.\n"
											  "Kestrix can not run on your graphics card as it does not support vertex attribute bindings.\n"
											  "Please check to see if your GPU driver vendor has an updated driver - or that drivers are installed correctly.";
		const char *const s_noDepthControl = "Kestrix requires the GL_ARB_clip_control or GL_NV_depth_buffer_float OpenGL extensions.\n"
											 "These extensions are not supported by your graphics card or graphics driver version.\n"
											 "Please check to see if your GPU driver vendor has an updated driver - or that drivers are installed correctly.";

		// The messages carry no conversions, but they go through the printf form: escape it.
		[[noreturn]] void FatalText(const char *text)
		{
			Log::FatalPrintf("%s", text);
		}

		const char *GLString(GLenum name)
		{
			const GLubyte *s = glGetString(name);
			return s ? reinterpret_cast<const char *>(s) : "";
		}

		// The pending-error line of the driver report: "errors: <name> <name> \n", or nothing.
		void WritePendingErrors(std::ostream &out, GLenum err = GL_NO_ERROR)
		{
			if (err == GL_NO_ERROR) err = glGetError();
			if (err == GL_NO_ERROR) return;
			out << "errors: ";
			int budget = 64;
			while (err != GL_NO_ERROR && --budget > 0) {
				switch (err) {
				case GL_INVALID_ENUM: out << "invalid enum"; break;
				case GL_INVALID_VALUE: out << "invalid value"; break;
				case GL_INVALID_OPERATION: out << "invalid operation"; break;
				case GL_OUT_OF_MEMORY: out << "out of memory"; break;
				case GL_INVALID_FRAMEBUFFER_OPERATION: out << "invalid framebuffer operation"; break;
				default: out << "(unknown error)"; break;
				}
				out << " ";
				err = glGetError();
			}
			out << "\n";
		}

		void WriteLimit(std::ostream &out, const char *name, GLenum pname, bool twoValues)
		{
			GLdouble values[2] = { 0.0, 0.0 };
			glGetDoublev(pname, values);
			GLenum err = glGetError();
			if (err == GL_NO_ERROR) {
				out << name << " = " << values[0];
				if (twoValues) out << ", " << values[1];
				out << "\n";
				return;
			}
			int budget = 64;
			while (err != GL_NO_ERROR && --budget > 0) {
				if (err == GL_INVALID_ENUM)
					out << name << " -- not supported\n";
				else
					out << name << " -- unexpected error (" << err << ") retrieving value\n";
				err = glGetError();
			}
		}
	} // namespace

	Renderer *CreateWindowAndContext(const Settings &vs)
	{
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		if (vs.gl3ForwardCompatible) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
		if (vs.enableDebugMessages) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
		SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
		SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
		SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
		SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
		SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

		Uint32 flags = SDL_WINDOW_OPENGL;
		if (vs.hidden) {
			flags |= SDL_WINDOW_HIDDEN;
		} else {
			flags |= SDL_WINDOW_SHOWN;
			if (vs.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
		}
		if (vs.resizable) flags |= SDL_WINDOW_RESIZABLE;

		SDL_Window *window = SDL_CreateWindow("Kestrix", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, vs.width, vs.height, flags);
		if (!window) Log::FatalPrintf("Failed to set video mode: %s", SDL_GetError());
		SDL_GLContext context = SDL_GL_CreateContext(window);
		if (!context) {
			const std::string error = SDL_GetError();
			SDL_DestroyWindow(window);
			Log::FatalPrintf("Failed to set video mode: %s", error);
		}

		SDLSurfacePtr icon;
		if (vs.iconFile) {
			// The icon travels to the window system in one request; a huge one breaks the
			// connection to the X server (its requests are limited to 16 MB).
			constexpr int kMaxWindowIconSide = 1024;
			icon = LoadSurfaceFromFile(vs.iconFile, kMaxWindowIconSide);
			if (icon) SDL_SetWindowIcon(window, icon.Get());
		}
		SDL_SetWindowTitle(window, vs.title ? vs.title : "Kestrix");
		SDL_ShowCursor(0);
		SDL_GL_SetSwapInterval(vs.vsync ? -1 : 0);

		return new RendererOGL(window, vs, context);
	}

	// ---- creation, start-up report and shut-down

	void RendererOGL::RegisterRenderer()
	{
		Graphics::RegisterRenderer(RENDERER_OPENGL, CreateWindowAndContext);
	}

	RendererOGL::RendererOGL(SDL_Window *window, const Settings &vs, void *glContext) :
		Renderer(window, vs.width, vs.height),
		m_glContext(glContext)
	{
		const char *driver = SDL_GetCurrentVideoDriver();
		const std::string videoDriver = driver ? driver : "";
		Log::Info("SDL video driver used: {}", videoDriver);

		glewExperimental = GL_TRUE;
		const GLenum glewErr = glewInit();
		if (glewErr != GLEW_OK) {
			if (glewErr == GLEW_ERROR_NO_GLX_DISPLAY && (videoDriver == "wayland" || videoDriver == "KMSDRM"))
				Log::Info("Ignoring GLEW_ERROR_NO_GLX_DISPLAY as the video backend does not support GLX.");
			else
				Log::FatalPrintf("GLEW initialisation failed: %s", reinterpret_cast<const char *>(glewGetErrorString(glewErr)));
		}
		glGetError(); // GLEW may leave one behind on core profiles

		if (vs.enableDebugMessages) {
			if (glewIsSupported("GL_KHR_debug")) {
				glEnable(GL_DEBUG_OUTPUT);
				glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
				glDebugMessageCallback(reinterpret_cast<GLDEBUGPROC>(&OGL::GLDebugCallback), nullptr);
			} else {
				Log::LogPrintf(Log::Severity::Info, "GL_KHR_debug is not supported; GLDebug will not work\n");
			}
		}

		if (!glewIsSupported("GL_VERSION_3_2")) FatalText(s_noGL32);
		if (!glewIsSupported("GL_EXT_texture_compression_s3tc")) {
			if (!glewIsSupported("GL_ARB_texture_compression")) FatalText(s_noS3TC);
			GLint formats = 0;
			glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
			if (formats == 0) FatalText(s_noCompressedFormats);
		}
		if (!glewIsSupported("GL_ARB_vertex_attrib_binding")) FatalText(s_noAttribBinding);
		if (glewIsSupported("GL_ARB_clip_control")) {
			glDepthRange(0.0, 1.0);
			glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
		} else if (glewIsSupported("GL_NV_depth_buffer_float")) {
			glDepthRangedNV(-1.0, 1.0);
		} else {
			FatalText(s_noDepthControl);
		}

		if (vs.gl3ForwardCompatible && std::strstr(GLString(GL_VERSION), "9.17.10.4229"))
			Log::LogPrintf(Log::Severity::Warning, "Driver needs GL3ForwardCompatible=0 in config.ini to display billboards (stars, navlights etc.)");

		m_useCompressedTextures = vs.useTextureCompression;
		m_useAnisotropicFiltering = vs.useAnisotropicFiltering;

		glCullFace(GL_BACK);
		glFrontFace(GL_CCW);
		glEnable(GL_CULL_FACE);
		glEnable(GL_DEPTH_TEST);
		glDepthFunc(GL_GREATER);
		glClearDepth(0.0);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
		glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
		glEnable(GL_PROGRAM_POINT_SIZE);
		glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
		glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
		OGL::CheckErrors("RendererOGL", 270);

		m_renderStateCache = std::make_unique<OGL::RenderStateCache>();
		m_drawCommandList = std::make_unique<OGL::CommandList>(this);

		m_viewport = ViewportExtents(0, 0, m_width, m_height);
		FlushCommandBuffers();
		m_activeRenderTarget = nullptr;
		m_drawCommandList->AddRenderPassCmd(nullptr, m_viewport);
		OGL::CheckErrors("SetRenderTarget", 673);

		m_drawUniformBuffers.reserve(8);
		GetDrawUniformBuffer(0);
	}

	RendererOGL::~RendererOGL()
	{
		m_drawUniformBuffers.clear();
		m_lightsBlock = OGL::UniformBufferBinding {};
		m_dynamicDrawBuffers.clear();
		while (!m_shaders.empty())
			m_shaders.pop_back();
		SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_glContext));
		m_drawCommandList.reset();
		m_renderStateCache.reset();
	}

	void RendererOGL::WriteRendererInfo(std::ostream &out) const
	{
		const char *version = GLString(GL_VERSION);
		const char *vendor = GLString(GL_VENDOR);
		const char *renderer = GLString(GL_RENDERER);
		out << "OpenGL version " << version << ", running on " << vendor << " " << renderer << "\n";
		Log::LogPrintf(Log::Severity::Info, "OpenGL version %s, running on %s %s", version, vendor, renderer);

		out << "Available extensions:"
			<< "\n";
		if (glewIsSupported("GL_VERSION_3_1")) {
			out << "Shading language version: " << GLString(GL_SHADING_LANGUAGE_VERSION) << "\n";
			GLint numext = 0;
			glGetIntegerv(GL_NUM_EXTENSIONS, &numext);
			for (GLint i = 0; i < numext; ++i) {
				const GLubyte *ext = glGetStringi(GL_EXTENSIONS, GLuint(i));
				out << "  " << (ext ? reinterpret_cast<const char *>(ext) : "") << "\n";
			}
		} else {
			out << "  ";
			std::istringstream words(GLString(GL_EXTENSIONS));
			std::string word;
			while (words >> word)
				out << word << "\n  ";
		}

		out << "\nImplementation Limits:\n";
		WritePendingErrors(out);

		static const struct {
			const char *name;
			GLenum pname;
			bool two;
		} limits[] = {
			{ "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, false },
			{ "GL_MAX_CUBE_MAP_TEXTURE_SIZE", GL_MAX_CUBE_MAP_TEXTURE_SIZE, false },
			{ "GL_MAX_DRAW_BUFFERS", GL_MAX_DRAW_BUFFERS, false },
			{ "GL_MAX_ELEMENTS_INDICES", GL_MAX_ELEMENTS_INDICES, false },
			{ "GL_MAX_ELEMENTS_VERTICES", GL_MAX_ELEMENTS_VERTICES, false },
			{ "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, false },
			{ "GL_MAX_TEXTURE_IMAGE_UNITS", GL_MAX_TEXTURE_IMAGE_UNITS, false },
			{ "GL_MAX_TEXTURE_LOD_BIAS", GL_MAX_TEXTURE_LOD_BIAS, false },
			{ "GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE, false },
			{ "GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS, false },
			{ "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, false },
			{ "GL_MAX_VERTEX_UNIFORM_COMPONENTS", GL_MAX_VERTEX_UNIFORM_COMPONENTS, false },
			{ "GL_NUM_COMPRESSED_TEXTURE_FORMATS", GL_NUM_COMPRESSED_TEXTURE_FORMATS, false },
			{ "GL_SAMPLE_BUFFERS", GL_SAMPLE_BUFFERS, false },
			{ "GL_SAMPLES", GL_SAMPLES, false },
			{ "GL_ALIASED_LINE_WIDTH_RANGE", GL_ALIASED_LINE_WIDTH_RANGE, true },
			{ "GL_MAX_VIEWPORT_DIMS", GL_MAX_VIEWPORT_DIMS, true },
			{ "GL_SMOOTH_LINE_WIDTH_RANGE", GL_SMOOTH_LINE_WIDTH_RANGE, true },
			{ "GL_SMOOTH_POINT_SIZE_RANGE", GL_SMOOTH_POINT_SIZE_RANGE, true },
		};
		for (const auto &limit : limits)
			WriteLimit(out, limit.name, limit.pname, limit.two);

		WritePendingErrors(out);
		out << "\nCompressed texture formats:\n";

		GLint numFormats = 0;
		glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &numFormats);
		GLenum err = glGetError();
		if (err != GL_NO_ERROR) {
			out << "Get NUM_COMPRESSED_TEXTURE_FORMATS failed\n";
			WritePendingErrors(out, err);
		} else {
			std::vector<GLint> formats(size_t(std::max(numFormats, 0)));
			if (!formats.empty()) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
			err = glGetError();
			if (err != GL_NO_ERROR) {
				out << "Get COMPRESSED_TEXTURE_FORMATS failed\n";
				WritePendingErrors(out, err);
			} else {
				for (GLint f : formats)
					out << fmt::format("  {:#x}\n", f);
			}
		}
		WritePendingErrors(out);
	}

	void RendererOGL::CheckRenderErrors(const char *func, const int line) const
	{
		OGL::CheckErrors(func ? func : "", line);
	}

	void RendererOGL::OnWindowResized()
	{
		SDL_GL_GetDrawableSize(m_window, &m_width, &m_height);
	}

	// ---- capabilities and settings

	int RendererOGL::GetMaxTextureSize() const
	{
		GLint value = 0;
		glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
		return value > 0 ? int(value) : kDefaultMaxTextureSize;
	}

	int RendererOGL::GetMaximumNumberAASamples() const
	{
		GLint value = 0;
		glGetIntegerv(GL_MAX_SAMPLES, &value);
		return value;
	}

	void RendererOGL::SetVSyncEnabled(bool enabled)
	{
		SDL_GL_SetSwapInterval(enabled ? -1 : 0);
	}

	bool RendererOGL::GetNearFarRange(float &near_, float &far_) const
	{
		near_ = m_minZNear;
		far_ = m_maxZFar;
		return true;
	}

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
		for (auto &buffer : m_drawUniformBuffers) {
			allocations += buffer->GetNumAllocations();
			buffer->Reset();
		}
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
			const ViewportExtents extents(0, 0, m_width, m_height);
			m_drawCommandList->AddBlitRenderTargetCmd(m_activeRenderTarget, nullptr, extents, extents, false, true);
			m_presentedRenderTarget = m_activeRenderTarget;
		}
		FlushCommandBuffers();
		OGL::CheckErrors("SwapBuffers", 652);
		SDL_GL_SwapWindow(m_window);

		m_activeRenderTarget = nullptr;
		m_renderStateCache->ResetState();
		m_stats.NextFrame();
		return true;
	}

	// ---- render targets, viewport and clearing

	bool RendererOGL::SetRenderTarget(RenderTarget *target)
	{
		FlushCommandBuffers();
		m_activeRenderTarget = target;
		m_drawCommandList->AddRenderPassCmd(target, m_viewport);
		OGL::CheckErrors("SetRenderTarget", 673);
		return true;
	}

	void RendererOGL::OnRenderTargetDestroyed(RenderTarget *target)
	{
		if (m_renderStateCache) m_renderStateCache->OnRenderTargetDestroyed(target);
		if (m_activeRenderTarget == target) m_activeRenderTarget = nullptr;
		if (m_presentedRenderTarget == target) m_presentedRenderTarget = nullptr;
	}

	void RendererOGL::CopyRenderTarget(RenderTarget *src, RenderTarget *dst, ViewportExtents srcExtents, ViewportExtents dstExtents, bool linearFilter)
	{
		m_drawCommandList->AddBlitRenderTargetCmd(src, dst, srcExtents, dstExtents, false, linearFilter);
		m_drawCommandList->AddRenderPassCmd(m_activeRenderTarget, m_viewport);
	}

	void RendererOGL::ResolveRenderTarget(RenderTarget *src, RenderTarget *dst, const ViewportExtents &extents)
	{
		if (src && dst && src->GetDepthTexture() && dst->GetDepthTexture()) {
			m_drawCommandList->AddBlitRenderTargetCmd(src, dst, extents, extents, true, false);
		} else if (extents.w <= m_width && extents.h <= m_height) {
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
		m_drawCommandList->AddClearCmd(false, true, Color(0, 0, 0, 255));
		return true;
	}

	bool RendererOGL::SetViewport(ViewportExtents viewport)
	{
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
		const float f = 1.0f / std::tan(fov * 0.017453292f * 0.5f);
		matrix4x4f m;
		m[0] = f / aspect;
		m[5] = f;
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
		m[10] = 1.0f / (zmax - zmin);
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
		FlushCommandBuffers();
		glPolygonMode(GL_FRONT_AND_BACK, enabled ? GL_LINE : GL_FILL);
		return true;
	}

	bool RendererOGL::SetLightIntensity(unsigned int count, const float *intensities)
	{
		const unsigned int n = std::min(count, m_numLights);
		for (unsigned int i = 0; i < n; ++i)
			m_lights[i].SetIntensity(intensities[i]);
		return true;
	}

	bool RendererOGL::SetLights(unsigned int count, const Light *lights)
	{
		if (count == 0) {
			m_numLights = 0;
			m_numDirLights = 0;
			return false;
		}
		const unsigned int n = std::min(count, unsigned(kMaxLights));
		m_numLights = n;
		m_numDirLights = 0;

		OGL::UniformLinearBuffer *buffer = GetDrawUniformBuffer(OGL::Material::kLightDataSize);
		float *block = static_cast<float *>(buffer->Allocate(OGL::Material::kLightDataSize, m_lightsBlock));
		for (unsigned int i = 0; i < n; ++i) {
			const Light &l = lights[i];
			m_lights[i].SetPosition(l.GetPosition());
			m_lights[i].SetDiffuse(l.GetDiffuse());
			m_lights[i].SetSpecular(l.GetSpecular());
			const bool directional = l.GetType() == Light::LIGHT_DIRECTIONAL;
			if (directional) ++m_numDirLights;
			float *e = block + 12 * i;
			const Color &d = l.GetDiffuse();
			const Color &s = l.GetSpecular();
			e[0] = d.r / 255.0f, e[1] = d.g / 255.0f, e[2] = d.b / 255.0f, e[3] = d.a / 255.0f;
			e[4] = s.r / 255.0f, e[5] = s.g / 255.0f, e[6] = s.b / 255.0f, e[7] = s.a / 255.0f;
			e[8] = l.GetPosition().x, e[9] = l.GetPosition().y, e[10] = l.GetPosition().z;
			e[11] = directional ? 0.0f : 1.0f;
		}
		buffer->Unmap();
		return true;
	}

	bool RendererOGL::SetAmbientColor(const Color &c)
	{
		m_ambient = c;
		return true;
	}

	// ---- per-frame buffers and the command list

	OGL::UniformLinearBuffer *RendererOGL::GetDrawUniformBuffer(uint32_t size)
	{
		for (auto &buffer : m_drawUniformBuffers)
			if (buffer->GetFreeSize() >= size) return buffer.get();
		// A request larger than the usual buffer gets a buffer of its own size.
		const uint32_t capacity = std::max(kDrawUniformBufferSize, OGL::UniformLinearBuffer::AlignSize(size));
		m_drawUniformBuffers.push_back(std::make_unique<OGL::UniformLinearBuffer>(capacity));
		return m_drawUniformBuffers.back().get();
	}

	OGL::VertexBuffer *RendererOGL::GetDynamicDrawBuffer(size_t i) const
	{
		return i < m_dynamicDrawBuffers.size() ? m_dynamicDrawBuffers[i].buffer.Get() : nullptr;
	}

	void RendererOGL::UploadDynamicDrawBuffers()
	{
		for (DynamicDrawBuffer &entry : m_dynamicDrawBuffers) {
			const uint32_t used = entry.buffer->GetSize() * entry.buffer->GetStride();
			if (entry.uploaded == used) continue;
			if (used > entry.uploaded) entry.buffer->UploadRange(entry.uploaded, used - entry.uploaded);
			entry.uploaded = used;
		}
	}

	bool RendererOGL::FlushCommandBuffers()
	{
		if (m_drawCommandList->IsEmpty()) return false;
		for (auto &buffer : m_drawUniformBuffers)
			buffer->Flush();
		UploadDynamicDrawBuffers();
		m_drawCommandList->Execute();
		glBindVertexArray(0);
		m_drawCommandList->Reset();
		m_stats.AddToStatCount(Stats::STAT_NUM_COMMAND_LIST_FLUSHES, 1);
		return true;
	}

	// ---- draw calls

	bool RendererOGL::DrawBuffer(const VertexList *list, Material *material)
	{
		if (!list || list->IsEmpty()) return false;
		const uint32_t n = list->GetNumVerts();
		const VertexAttribSet attribs = list->GetAttributeSet();

		DynamicDrawBuffer *entry = nullptr;
		for (DynamicDrawBuffer &e : m_dynamicDrawBuffers) {
			if (e.attribs == attribs && e.buffer->GetCapacity() - e.buffer->GetSize() >= n) {
				entry = &e;
				break;
			}
		}
		if (!entry) {
			DynamicDrawBuffer e;
			e.attribs = attribs;
			e.format = VertexFormatDesc::FromAttribSet(attribs);
			m_renderStateCache->CacheVertexDesc(e.format);
			const uint32_t stride = e.format.bindings[0].stride;
			const uint32_t capacity = std::max(n, kDynamicBufferBytes / std::max(stride, 1u));
			e.buffer.Reset(static_cast<OGL::VertexBuffer *>(CreateVertexBuffer(BufferUsage::DYNAMIC, capacity, stride)));
			OGL::CheckErrors("DrawBuffer", 849);
			e.buffer->SetVertexCount(0);
			m_dynamicDrawBuffers.push_back(std::move(e));
			entry = &m_dynamicDrawBuffers.back();
			m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
			m_stats.AddToStatCount(Stats::STAT_DYNAMIC_DRAW_BUFFERS_CREATED, 1);
		}

		OGL::VertexBuffer *buffer = entry->buffer.Get();
		const uint32_t stride = buffer->GetStride();
		const uint32_t first = buffer->GetSize();
		uint8_t *dst = buffer->MapRange<uint8_t>(BufferMapMode::WRITE, first * stride, n * stride);
		list->WriteVertices(entry->format, dst, size_t(n) * stride);
		buffer->UnmapRange(false);
		buffer->SetVertexCount(first + n);
		OGL::CheckErrors("DrawBuffer", 883);

		m_drawCommandList->AddDynamicDrawCmd(buffer, OGL::BufferRange32 { first * stride, n }, nullptr, OGL::BufferRange32 {}, static_cast<OGL::Material *>(material));
		return true;
	}

	bool RendererOGL::DrawBufferDynamic(VertexBuffer *vb, int vbOffset, IndexBuffer *ib, int ibOffset, int count, Material *material)
	{
		// Negative offsets or counts would become huge byte ranges: nothing is drawn for them.
		if (count <= 0 || vbOffset < 0 || ibOffset < 0) return false;
		auto *vbo = static_cast<OGL::VertexBuffer *>(vb);
		auto *ibo = static_cast<OGL::IndexBuffer *>(ib);
		const OGL::BufferRange32 vertexRange { vbOffset * vbo->GetStride(), uint32_t(count) };
		const OGL::BufferRange32 indexRange { ibo ? ibOffset * ibo->GetIndexBytes() : 0, uint32_t(count) };
		m_drawCommandList->AddDynamicDrawCmd(vbo, vertexRange, ibo, indexRange, static_cast<OGL::Material *>(material));
		return true;
	}

	bool RendererOGL::DrawMesh(MeshObject *mesh, Material *material)
	{
		m_drawCommandList->AddDrawCmd(mesh, static_cast<OGL::Material *>(material));
		return true;
	}

	void RendererOGL::DrawMeshInstanced(VertexBuffer *const *vertexBuffers, uint32_t numBuffers, IndexBuffer *ib, Material *material, uint32_t numElements, uint32_t numInstances)
	{
		if (numBuffers == 0) return; // nothing to draw from
		OGL::VertexBuffer *buffers[4] = {};
		const uint32_t n = std::min(numBuffers, 4u);
		for (uint32_t i = 0; i < n; ++i)
			buffers[i] = static_cast<OGL::VertexBuffer *>(vertexBuffers[i]);
		m_drawCommandList->AddDrawCmd2(buffers, n, static_cast<OGL::IndexBuffer *>(ib), static_cast<OGL::Material *>(material), numElements, numInstances);
	}

	// ---- creating materials, textures, targets and buffers

	Material *RendererOGL::CreateMaterial(const std::string &shaderName, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format)
	{
		MaterialDescriptor desc = descriptor;
		if (desc.lighting) desc.lightCount = m_numDirLights;
		const uint64_t formatKey = m_renderStateCache->CacheVertexDesc(format);
		const uint32_t vao = m_renderStateCache->GetVertexArrayObject(formatKey);
		glBindVertexArray(vao);
		auto material = std::make_unique<OGL::Material>(this, desc);
		material->SetStateKeys(m_renderStateCache->CacheRenderState(state), formatKey, vao);

		OGL::Shader *shader = nullptr;
		for (auto &entry : m_shaders)
			if (entry.first == shaderName) {
				shader = entry.second.get();
				break;
			}
		if (!shader) {
			glBindVertexArray(0);
			auto created = std::make_unique<OGL::Shader>(shaderName);
			shader = created.get();
			Log::Info("Created shader {} (address={})\n", shaderName, static_cast<const void *>(shader));
			OGL::CheckErrors("CreateMaterial", 1115);
			m_shaders.emplace_back(shaderName, std::move(created));
			glBindVertexArray(vao);
		}
		material->SetShader(shader);
		OGL::CheckErrors("CreateMaterial", 1121);
		glBindVertexArray(0);
		return material.release();
	}

	Material *RendererOGL::CloneMaterial(const Material *source, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format)
	{
		const auto *src = static_cast<const OGL::Material *>(source);
		const uint64_t formatKey = m_renderStateCache->CacheVertexDesc(format);
		const uint32_t vao = m_renderStateCache->GetVertexArrayObject(formatKey);
		glBindVertexArray(vao);
		auto *material = new OGL::Material(this, descriptor);
		material->SetStateKeys(m_renderStateCache->CacheRenderState(state), formatKey, vao);
		material->SetShader(src->GetShader());
		src->CopyTo(material);
		OGL::CheckErrors("CloneMaterial", 1150);
		glBindVertexArray(0);
		return material;
	}

	Texture *RendererOGL::CreateTexture(const TextureDescriptor &descriptor)
	{
		return new OGL::TextureGL(descriptor, m_useCompressedTextures, m_useAnisotropicFiltering, 0);
	}

	RenderTarget *RendererOGL::CreateRenderTarget(const RenderTargetDesc &desc)
	{
		auto *rt = new OGL::RenderTarget(this, desc);
		OGL::CheckErrors("CreateRenderTarget", 1179);
		m_renderStateCache->SetRenderTarget(rt);
		const vector3f size(desc.width, desc.height, 0.0f);
		const vector2f texSize(desc.width, desc.height);
		if (desc.colorFormat != 0) {
			const TextureDescriptor td(TextureFormat(desc.colorFormat), size, texSize, LINEAR_CLAMP, false, false, false, 0, TEXTURE_2D);
			rt->SetColorTexture(new OGL::TextureGL(td, false, false, desc.numSamples));
			OGL::CheckErrors("CreateRenderTarget", 1194);
		}
		if (desc.depthFormat != 0) {
			if (desc.allowDepthTexture) {
				const TextureDescriptor td(DEPTH_FLOAT, size, texSize, LINEAR_CLAMP, false, false, false, 0, TEXTURE_2D);
				rt->SetDepthTexture(new OGL::TextureGL(td, false, false, desc.numSamples));
				OGL::CheckErrors("CreateRenderTarget", 1209);
			} else {
				rt->CreateDepthRenderbuffer();
			}
		}
		OGL::CheckErrors("CreateRenderTarget", 1215);
		if (desc.colorFormat != 0 && desc.depthFormat != 0 && !rt->CheckStatus()) {
			Log::Error("Unable to create complete render target. (Error: {})\n"
					   "Does your graphics driver support multisample anti-aliasing?\n"
					   "If this issue persists, try setting AntiAliasingMode=0 in your config file.\n",
				OGL::GetFramebufferStatusName(glCheckFramebufferStatus(GL_FRAMEBUFFER)));
		}
		m_renderStateCache->SetRenderTarget(m_activeRenderTarget);
		return rt;
	}

	VertexBuffer *RendererOGL::CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::VertexBuffer(usage, numVertices, stride);
	}

	IndexBuffer *RendererOGL::CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::IndexBuffer(size, usage, elementSize);
	}

	UniformBuffer *RendererOGL::CreateUniformBuffer(uint32_t size, BufferUsage usage)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::UniformBuffer(size, usage);
	}

	MeshObject *RendererOGL::CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::MeshObject(format, static_cast<OGL::VertexBuffer *>(vb), static_cast<OGL::IndexBuffer *>(ib));
	}

	MeshObject *RendererOGL::CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage)
	{
		const VertexFormatDesc format = VertexFormatDesc::FromAttribSet(list->GetAttributeSet());
		VertexBuffer *vb = CreateVertexBuffer(usage, list->GetNumVerts(), format.bindings[0].stride);
		list->WriteToBuffer(vb);
		return CreateMeshObject(format, vb, ib);
	}

	const RenderStateDesc &RendererOGL::GetMaterialRenderState(const Material *material)
	{
		return m_renderStateCache->GetRenderState(static_cast<const OGL::Material *>(material)->GetRenderStateKey());
	}

	// ---- shaders and screen dumps

	bool RendererOGL::ReloadShaders()
	{
		m_renderStateCache->SetProgram(nullptr);
		Log::Info("Reloading {} shaders...\n", m_shaders.size());
		Log::Info("Note: runtime shader reloading does not reload uniform assignments. Restart the program when making major changes.\n");
		for (auto &entry : m_shaders)
			entry.second->Reload();
		Log::Info("Done.\n");
		return true;
	}

	bool RendererOGL::Screendump(ScreendumpState &sd)
	{
		FlushCommandBuffers();
		auto *source = static_cast<OGL::RenderTarget *>(m_activeRenderTarget ? m_activeRenderTarget : m_presentedRenderTarget);
		int width = 0, height = 0;
		if (source) {
			width = source->GetDesc().width;
			height = source->GetDesc().height;
		} else {
			SDL_GetWindowSize(m_window, &width, &height);
		}
		sd.width = width;
		sd.height = height;
		sd.bpp = 3;
		sd.stride = width * 3;
		sd.pixels.reset(new uint8_t[size_t(width) * height * 3]);

		RenderTarget *previous = m_renderStateCache->GetCurrentRenderTarget();
		m_renderStateCache->SetRenderTarget(nullptr);
		GLuint resolveFbo = 0, resolveColor = 0;
		const OGL::RenderStateCache::ScissorOff noScissor(*m_renderStateCache);
		if (source) {
			// The target may be multisampled: resolve it into a plain framebuffer to read from.
			glGenFramebuffers(1, &resolveFbo);
			glGenRenderbuffers(1, &resolveColor);
			glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
			glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
			glBindRenderbuffer(GL_RENDERBUFFER, 0);
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
			glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor);
			glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetFramebuffer());
			glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
			glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
		} else {
			glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
			glReadBuffer(GL_BACK);
		}
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, sd.pixels.get());
		glFinish();
		glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
		if (source) {
			glDeleteFramebuffers(1, &resolveFbo);
			glDeleteRenderbuffers(1, &resolveColor);
		}
		m_renderStateCache->SetRenderTarget(previous);
		OGL::CheckErrors("Screendump", __LINE__);
		return true;
	}

	// ---- statistics and the internal draw paths

	void RendererOGL::AddPrimitiveCount(Stats &stats, uint32_t primitive, uint32_t n)
	{
		switch (primitive) {
		case GL_POINTS: stats.AddToStatCount(Stats::STAT_NUM_POINTS_DRAWN, n); break;
		case GL_LINES: stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n / 2); break;
		case GL_LINE_LOOP: stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n); break;
		case GL_LINE_STRIP:
			if (n >= 1) stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n - 1);
			break;
		case GL_TRIANGLES: stats.AddToStatCount(Stats::STAT_NUM_TRIS_DRAWN, n / 3); break;
		case GL_TRIANGLE_STRIP:
		case GL_TRIANGLE_FAN:
			if (n >= 2) stats.AddToStatCount(Stats::STAT_NUM_TRIS_DRAWN, n - 2);
			break;
		default: break;
		}
	}

	void RendererOGL::DrawMeshInternal(OGL::MeshObject *mesh, uint32_t primitive)
	{
		mesh->Bind();
		uint32_t count = 0;
		if (OGL::IndexBuffer *ib = mesh->GetIndexBufferGL()) {
			count = ib->GetIndexCount();
			glDrawElements(primitive, GLsizei(count), ib->GetIndexType(), nullptr);
		} else {
			count = mesh->GetVertexBufferGL()->GetSize();
			glDrawArrays(primitive, 0, GLsizei(count));
		}
		OGL::CheckErrors("DrawMeshInternal", 1014);
		m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		AddPrimitiveCount(m_stats, primitive, count);
	}

	void RendererOGL::DrawMesh2Internal(OGL::VertexBuffer *const *buffers, uint32_t count, OGL::IndexBuffer *ib, uint32_t elements, uint32_t instances, uint32_t vao, uint32_t primitive)
	{
		glBindVertexArray(vao);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->GetBufferName() : 0);
		for (uint32_t i = 0; i < count; ++i)
			if (buffers[i]) glBindVertexBuffer(i, buffers[i]->GetBufferName(), 0, GLsizei(buffers[i]->GetStride()));
		if (ib) {
			if (instances < 2)
				glDrawElements(primitive, GLsizei(elements), ib->GetIndexType(), nullptr);
			else
				glDrawElementsInstanced(primitive, GLsizei(elements), ib->GetIndexType(), nullptr, GLsizei(instances));
		} else {
			if (instances < 2)
				glDrawArrays(primitive, 0, GLsizei(elements));
			else
				glDrawArraysInstanced(primitive, 0, GLsizei(elements), GLsizei(instances));
		}
		OGL::CheckErrors("DrawMesh2Internal", 1045);
		AddPrimitiveCount(m_stats, primitive, std::max(instances, 1u) * elements);
		if (instances < 2) {
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		} else {
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_INSTANCE_CALLS, 1);
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_INSTANCED_CALLS, instances);
		}
	}

	void RendererOGL::DrawMeshDynamicInternal(OGL::VertexBuffer *buffer, OGL::BufferRange32 vertexRange, OGL::IndexBuffer *ib, OGL::BufferRange32 indexRange, uint32_t vao, uint32_t primitive)
	{
		glBindVertexArray(vao);
		glBindVertexBuffer(0, buffer->GetBufferName(), vertexRange.offset, GLsizei(buffer->GetStride()));
		uint32_t count = 0;
		if (ib) {
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->GetBufferName());
			glDrawElements(primitive, GLsizei(indexRange.count), ib->GetIndexType(), reinterpret_cast<const void *>(uintptr_t(indexRange.offset)));
			count = indexRange.count;
		} else {
			glDrawArrays(primitive, 0, GLsizei(vertexRange.count));
			count = vertexRange.count;
		}
		OGL::CheckErrors("DrawMeshDynamicInternal", 1073);
		m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		AddPrimitiveCount(m_stats, primitive, count);
	}

} // namespace Graphics
