#include "ui/ScriptServices.h"

namespace KxGui {

	ScriptServices &GetScriptServices()
	{
		static ScriptServices services;
		return services;
	}

} // namespace KxGui
