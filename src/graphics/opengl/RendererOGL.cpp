// The OpenGL 3.2 renderer: creation, the start-up report, shut-down, capabilities and settings.
// Its other parts: frames, render targets, transforms and lights (RendererOGLFrame.cpp); the
// per-frame buffers, draw calls and the internal draw paths (RendererOGLDraw.cpp); creating
// materials, textures, targets and buffers, shaders and screen dumps (RendererOGLResources.cpp).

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
		// Texts for the requirements tested in the constructor. Each is handed to FatalText, which
		// does not return, so start-up stops at the first requirement that fails.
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
			// glGetString returns null when the query fails, for example without a current
			// context. The empty string lets callers stream the result or hand it to strstr
			// without a null test.
			const GLubyte *s = glGetString(name);
			return s ? reinterpret_cast<const char *>(s) : "";
		}

		// The pending-error line of the driver report: "errors: <name> <name> \n", or nothing.
		void WritePendingErrors(std::ostream &out, GLenum err = GL_NO_ERROR)
		{
			// glGetError removes the error it returns. A caller that has already fetched one
			// passes it in as err, so that it is still reported ahead of those that remain queued.
			if (err == GL_NO_ERROR) err = glGetError();
			if (err == GL_NO_ERROR) return;
			out << "errors: ";
			// The budget bounds the loop in case the driver keeps returning an error, as can
			// happen without a usable context. It is decremented before the test, so at most 63
			// errors are written.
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
			// Asking for doubles lets one query serve integer limits as well as fractional ones
			// such as line widths. There is room for two values because the range limits fill
			// both.
			GLdouble values[2] = { 0.0, 0.0 };
			glGetDoublev(pname, values);
			// An error found here is blamed on this limit, so the error queue must be empty on
			// entry. WriteRendererInfo drains it before its first call, and the loop below drains
			// what this query raised before the next one.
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
		// SDL applies these attributes when it creates the window and the context, so they have to
		// be set before SDL_CreateWindow. A later change would not affect this window.
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		if (vs.gl3ForwardCompatible) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
		if (vs.enableDebugMessages) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
		// The window gets no depth, stencil or multisample storage of its own: drawing goes to a
		// render target, and SwapBuffers copies only the finished colours over.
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
		// Hidden wins over fullscreen: a hidden window never gets the fullscreen flag, even when
		// both settings are on.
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
			// The text is copied first because SDL_GetError returns a shared buffer that later SDL
			// calls, such as the one destroying the window, may overwrite.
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
			// The icon is optional. If loading fails, the pointer is empty and the window simply
			// keeps the icon it has.
			if (icon) SDL_SetWindowIcon(window, icon.Get());
		}
		SDL_SetWindowTitle(window, vs.title ? vs.title : "Kestrix");
		SDL_ShowCursor(0);
		// An interval of -1 requests adaptive sync: swaps wait for the vertical retrace, but one
		// that has just missed it happens at once instead of waiting for the next. SetVSyncEnabled
		// uses the same values.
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
		// SDL returns null when no video driver is initialised. The name is kept as a string
		// because the GLEW check below compares it.
		const char *driver = SDL_GetCurrentVideoDriver();
		const std::string videoDriver = driver ? driver : "";
		Log::Info("SDL video driver used: {}", videoDriver);

		// Must be set before glewInit. It makes GLEW load entry points without relying on the old
		// extension string, which core profiles do not provide.
		glewExperimental = GL_TRUE;
		const GLenum glewErr = glewInit();
		if (glewErr != GLEW_OK) {
			// A GLEW built for GLX looks for an X display after it has loaded the OpenGL entry
			// points. Wayland and KMSDRM have no such display, so this one error is harmless
			// there; with another driver, or for another error, start-up ends.
			if (glewErr == GLEW_ERROR_NO_GLX_DISPLAY && (videoDriver == "wayland" || videoDriver == "KMSDRM"))
				Log::Info("Ignoring GLEW_ERROR_NO_GLX_DISPLAY as the video backend does not support GLX.");
			else
				Log::FatalPrintf("GLEW initialisation failed: %s", reinterpret_cast<const char *>(glewGetErrorString(glewErr)));
		}
		glGetError(); // GLEW may leave one behind on core profiles

		if (vs.enableDebugMessages) {
			if (glewIsSupported("GL_KHR_debug")) {
				glEnable(GL_DEBUG_OUTPUT);
				// Synchronous output makes the driver call back from inside the GL call that
				// caused the message, so a breakpoint in the callback shows the culprit on the
				// stack.
				glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
				glDebugMessageCallback(reinterpret_cast<GLDEBUGPROC>(&OGL::GLDebugCallback), nullptr);
			} else {
				Log::LogPrintf(Log::Severity::Info, "GL_KHR_debug is not supported; GLDebug will not work\n");
			}
		}

		if (!glewIsSupported("GL_VERSION_3_2")) FatalText(s_noGL32);
		// Without the S3TC extension the driver may still offer compressed formats through the
		// general one. It is accepted if it lists at least one format; a count of zero, which is
		// also what a failed query leaves, ends the program.
		if (!glewIsSupported("GL_EXT_texture_compression_s3tc")) {
			if (!glewIsSupported("GL_ARB_texture_compression")) FatalText(s_noS3TC);
			GLint formats = 0;
			glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
			if (formats == 0) FatalText(s_noCompressedFormats);
		}
		// The draw paths attach vertex buffers to a shared vertex array with glBindVertexBuffer,
		// which comes from this extension.
		if (!glewIsSupported("GL_ARB_vertex_attrib_binding")) FatalText(s_noAttribBinding);
		// Reversed depth needs clip-space z from 0 to 1 to reach the depth buffer unchanged. Clip
		// control sets that range directly. The fallback keeps OpenGL's usual mapping z * (far -
		// near) / 2 + (far + near) / 2, but with the unclamped range -1 to 1 it becomes z * 1 + 0,
		// so 0 stays 0 and 1 stays 1.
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
		// These two belong together, and with the projection matrices: nearer fragments have
		// larger depths, so a fragment passes when its depth is greater, and the buffer is cleared
		// to 0, the farthest value. Changing one alone would make drawing fail the depth test.
		glDepthFunc(GL_GREATER);
		glClearDepth(0.0);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
		glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
		// Lets vertex shaders set the size of points through gl_PointSize; otherwise the fixed
		// size from glPointSize would apply.
		glEnable(GL_PROGRAM_POINT_SIZE);
		glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
		glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
		OGL::CheckErrors("RendererOGL", 270);

		// Both objects must exist before the lines below, as FlushCommandBuffers and
		// AddRenderPassCmd go through the command list without a null test.
		m_renderStateCache = std::make_unique<OGL::RenderStateCache>();
		m_drawCommandList = std::make_unique<OGL::CommandList>(this);

		m_viewport = ViewportExtents(0, 0, m_width, m_height);
		FlushCommandBuffers();
		m_activeRenderTarget = nullptr;
		// Opens a pass on the window, for which a null target stands, so that commands recorded
		// before the first SetRenderTarget already have a target and a viewport.
		m_drawCommandList->AddRenderPassCmd(nullptr, m_viewport);
		OGL::CheckErrors("SetRenderTarget", 673);

		m_drawUniformBuffers.reserve(8);
		// With the list still empty, a request for 0 bytes creates the first uniform buffer now
		// rather than in the middle of the first frame.
		GetDrawUniformBuffer(0);
	}

	RendererOGL::~RendererOGL()
	{
		// Buffers and shaders are released while the context still exists, because OpenGL names
		// can be deleted only with a context current. Keep these steps ahead of
		// SDL_GL_DeleteContext.
		m_drawUniformBuffers.clear();
		m_lightsBlock = OGL::UniformBufferBinding {};
		m_dynamicDrawBuffers.clear();
		// Popping from the back destroys the shaders from last to first, an order that clearing
		// the vector would not guarantee.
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
		// Core profiles reject glGetString(GL_EXTENSIONS), so the extensions are fetched one at a
		// time by index.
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
		// Clears errors left by the queries above; otherwise the first WriteLimit would report its
		// limit as failed.
		WritePendingErrors(out);

		// The last field tells WriteLimit to print a second value, for limits that are a range or
		// a pair, such as the smallest and largest line width.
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
			// The error just fetched has already left the queue, so it is passed along to be named
			// with the others.
			WritePendingErrors(out, err);
		} else {
			// The clamp keeps a negative count from turning into a huge size_t. An empty list
			// skips the query, since data() may then be null.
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
		// Takes the size in pixels, which can differ from the window size on high-density
		// displays. SwapBuffers and ResolveRenderTarget work with these values; m_viewport is left
		// for SetViewport to change.
		SDL_GL_GetDrawableSize(m_window, &m_width, &m_height);
	}

	// ---- capabilities and settings

	int RendererOGL::GetMaxTextureSize() const
	{
		GLint value = 0;
		glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
		// A failed query leaves value at 0, in which case the default is returned instead of a
		// size no texture could have.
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
		// These are the limits held by the class, not the planes last given to
		// SetPerspectiveProjection, which does not store them.
		near_ = m_minZNear;
		far_ = m_maxZFar;
		return true;
	}

} // namespace Graphics
