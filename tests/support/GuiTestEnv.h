#pragma once
// One hidden window with the OpenGL renderer, input and (unless asked otherwise) the UI, over the
// checkout's game data, made once per test program: a window per test would cost more than the
// tests, and the GL context must outlive every test that drew with it. A program may also draw
// with GLTest::GetRenderer's window, and its tests run in any order (shuffled): each call hands
// the environment back with its own context current and, when the call asks for the UI, started.

#include "TestData.h"
#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "graphics/opengl/RendererOGL.h"

#include <SDL.h>

#include <utility>

namespace GuiTest {

	struct Options {
		int width = 320;
		int height = 240;
		bool resizable = true;
		bool ui = true;
	};

	template <class App = GuiApplication>
	struct Env {
		GraphicsTest::GameData data;
		IniConfig config;
		App app;
		SDL_GLContext context = nullptr; // the window's, current after StartVideo

		template <class... AppArgs>
		explicit Env(const Options &options, AppArgs &&...appArgs) :
			app(std::forward<AppArgs>(appArgs)...)
		{
			config.SetInt("", "ScrWidth", options.width);
			config.SetInt("", "ScrHeight", options.height);
			Graphics::RendererOGL::RegisterRenderer();
			app.StartVideo(config, true, options.resizable);
			context = SDL_GL_GetCurrentContext();
			app.StartInput(config);
			if (options.ui) app.StartGUI();
		}
	};

	namespace detail {
		// One slot per application type, whatever the arguments: a static inside SharedEnv
		// itself was one per instantiation, so calls with titles of other lengths (other array
		// types) made a second window, which the renderer refuses.
		template <class App>
		Env<App> *&SharedEnvSlot()
		{
			static Env<App> *env = nullptr;
			return env;
		}
	} // namespace detail

	// The program's one environment: made by the first call, with that call's size. Its context
	// is made current again when another window's (GLTest::GetRenderer) was current since: a
	// renderer's buffers, programs and textures exist in its own context only. A call that asks
	// for the UI gets it even when an earlier call made the environment without.
	template <class App = GuiApplication, class... AppArgs>
	Env<App> &SharedEnv(const Options &options, AppArgs &&...appArgs)
	{
		Env<App> *&env = detail::SharedEnvSlot<App>();
		if (!env)
			env = new Env<App>(options, std::forward<AppArgs>(appArgs)...);
		if (env->context && env->app.GetRenderer() && SDL_GL_GetCurrentContext() != env->context)
			SDL_GL_MakeCurrent(env->app.GetRenderer()->GetSDLWindow(), env->context);
		if (options.ui && !env->app.GetGUI())
			env->app.StartGUI();
		return *env;
	}

} // namespace GuiTest
