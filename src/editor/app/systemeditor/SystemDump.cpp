#include "editor/app/systemeditor/SystemDump.h"

#include "core/Json.h"
#include "core/Log.h"
#include "filesystem/AtomicFileWriter.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemPath.h"

#include <nlohmann/json.hpp>

namespace Editor {

	std::string DumpSystemText(Galaxy &galaxy, const SystemPath &path)
	{
		RefCountedPtr<StarSystem> system;
		if (path.IsSystemPath())
			system = galaxy.GetStarSystemCache()->GetCached(path);
		if (!system) {
			Log::Error("No system at path {} to dump", path.ToString());
			return std::string();
		}
		Json obj = Json::object();
		system->ExportToJson(obj);
		try {
			// Names are kept as UTF-8 rather than escaped; text that is not valid UTF-8 throws.
			return obj.dump(1, '\t', false) + "\n";
		} catch (const Json::exception &e) {
			Log::Error("Could not write system {} as JSON: {}", path.ToString(), e.what());
			return std::string();
		}
	}

	bool DumpSystemToFile(Galaxy &galaxy, const SystemPath &path, const std::string &outputPath)
	{
		const std::string text = DumpSystemText(galaxy, path);
		if (text.empty())
			return false;
		FileSystem::AtomicFileWriter out(outputPath);
		if (!out.GetStream() || !out.Write(text) || !out.Commit()) {
			Log::Error("Could not open file {} to dump system json.", outputPath);
			return false;
		}
		return true;
	}

} // namespace Editor
