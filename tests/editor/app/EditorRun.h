#pragma once
// The child's side of an editor test: an editor app (a test's subclass that acts on its frames)
// started with a command line as the editor's main starts it, run to its end and shut down.

#include "editor/CommandLine.h"
#include "editor/app/EditorApp.h"
#include "editor/app/StartOptions.h"

#include <functional>
#include <string>
#include <vector>

// Initialises and starts the app, lets it handle the command line and runs it; afterRun (the
// test's read-outs) comes before the shut-down. The child's exit status: 1 when no window could
// be made or the command line ended the program at once.
inline int RunEditorApp(Editor::EditorApp &app, const std::vector<std::string> &args, const std::function<void()> &afterRun = {})
{
	const CommandLine cmd(args);
	app.Initialize(cmd);
	app.Startup();
	if (!app.GetRenderer())
		return 1;
	if (!app.HandleCommandLine(cmd))
		return 1;
	app.Run();
	if (afterRun)
		afterRun();
	app.Shutdown();
	return 0;
}

// The same with a working mode's factory registered first.
inline int RunEditorApp(Editor::EditorApp &app, Editor::StartOptions::Mode mode, Editor::EditorApp::ModeFactory factory,
	const std::vector<std::string> &args, const std::function<void()> &afterRun = {})
{
	app.RegisterModeFactory(mode, std::move(factory));
	return RunEditorApp(app, args, afterRun);
}
