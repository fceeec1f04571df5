#include "ui/ScriptServices.h"

namespace KxGui {

	namespace {
		// At namespace scope: its seams are listed from the start, before anyone asks for them.
		ScriptServices s_services;
	} // namespace

	ScriptServices &GetScriptServices()
	{
		return s_services;
	}

	void ScriptServices::Clear()
	{
		renderer.Clear();
		input.Clear();
		antiAliasingSamples = 0;
		frameTime.Clear();
		findModel.Clear();
		shouldDrawUI.Clear();
		shouldShowLabels.Clear();
		disableMouseFacing.Clear();
		projectedBodies.Clear();
		projectedBodiesGrouped.Clear();
		targetsNearby.Clear();
	}

} // namespace KxGui
