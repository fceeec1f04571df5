/*
 * Draws a debug panel about the player's position, frame and terrain switches, and dumps star
 * systems on request. Draw runs only when Available holds, and gets the system to dump from the
 * selectedSystem seam, which other code fills. Both dump functions look the system up through
 * SystemAt and return false when it finds none.
 */
#include "game/WorldViewStats.h"

#include "core/Log.h"
#include "core/files/GameConfig.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "terrain/GeoSphere.h"
#include "terrain/Terrain.h"
#include "ui/PerfInfo.h"
#include "ui/compat/ImGuiCompat.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

	RefCountedPtr<StarSystem> SystemAt(Galaxy &galaxy, const SystemPath &path)
	{
		// SystemOnly lets the path of a body find the system that holds it.
		RefCountedPtr<StarSystem> system = galaxy.GetStarSystemCache()->GetCached(path.SystemOnly());
		if (!system)
			Log::Warning("No star system at {} to dump", path.ToString());
		return system;
	}

	// Unformatted, so a "%" in a frame label is shown as it is and not read as a format.
	void Text(const std::string &s) { ImGui::TextUnformatted(s.c_str()); }

} // namespace

namespace WorldViewStats {

	bool Available()
	{
		// The order matters: the game pointer is tested before it is used. Draw relies on this for
		// its unchecked use of game and player.
		return Kx::game && !Kx::game->IsHyperspace() && Kx::game->GetPlayer();
	}

	// Returns true after writing the selected path to its argument; Draw hides the dump buttons
	// when it is empty or returns false.
	Seam<bool(SystemPath &)> selectedSystem { "WorldViewStats.selectedSystem", Seams::Game };

	bool DumpSystem(Galaxy &galaxy, const SystemPath &path)
	{
		RefCountedPtr<StarSystem> system = SystemAt(galaxy, path);
		if (!system)
			return false;
		char *buffer = nullptr;
		size_t size = 0;
		// Gives Dump the FILE it needs while the text collects in memory.
		std::FILE *memory = open_memstream(&buffer, &size);
		if (!memory) {
			Log::Warning("Could not dump the star system {}", path.ToString());
			return false;
		}
		system->Dump(memory, "");
		// Closing flushes the stream and settles buffer and size, so it must precede their use;
		// the buffer is then ours to free.
		std::fclose(memory);
		Log::Info("{}", std::string(buffer, size));
		std::free(buffer);
		return true;
	}

	bool DumpSystemEditorJson(Galaxy &galaxy, const SystemPath &path, FileSystem::FileSourceFS &folder,
		std::string &fileName)
	{
		RefCountedPtr<StarSystem> system = SystemAt(galaxy, path);
		if (!system)
			return false;
		Json obj = Json::object();
		system->ExportToJson(obj);
		return PerfInfo::DumpSystemJson(folder, system->GetName(), obj.dump(1, '\t') + "\n", fileName);
	}

	void Draw()
	{
		if (!Available())
			return;
		const Body *player = Kx::game->GetPlayer();
		const Frame *frame = Frame::GetFrame(player->GetFrame());
		ImGuiCompat::SeparatorText("World View");
		const vector3d pos = player->GetPosition();
		const vector3d abs = player->GetPositionRelTo(Kx::game->GetSpace()->GetRootFrame());
		// Five significant digits, not decimals: 1234567.0 shows as 1.2346e+06.
		Text(fmt::format("Player Position: {:.5}, {:.5}, {:.5}", pos.x, pos.y, pos.z));
		Text(fmt::format("Absolute Position: {:.5}, {:.5}, {:.5}", abs.x, abs.y, abs.z));
		if (frame) {
			const SystemBody *sb = frame->GetSystemBody();
			// A frame without a body shows a default path instead of dereferencing null.
			const SystemPath path = sb ? sb->GetPath() : SystemPath();
			Text(fmt::format("Relative to frame: {} [{}, {}, {}, {}, {}]", frame->GetLabel(), path.sectorX,
				path.sectorY, path.sectorZ, path.systemIndex, path.bodyIndex));
			// The position is relative to this frame, so its length is the distance from the
			// frame's origin: 12,340 m shows as 12.34 km.
			Text(fmt::format("Distance from frame: {:.2f} km, rotating: {}, has rotation: {}", pos.Length() / 1000.0,
				frame->IsRotating(), frame->HasRotatingChild()));
		}
		ImGui::Spacing();
		const vector2d latLon = PerfInfo::LatLonDegrees(pos);
		Text(fmt::format("Lat / Lon: {:.8} / {:.8}", latLon.x, latLon.y));
		ImGui::Spacing();

		SystemPath selected;
		if (selectedSystem && selectedSystem(selected)) {
			RefCountedPtr<Galaxy> galaxy = Kx::game->GetGalaxy();
			// The button is called before galaxy is tested, so it is drawn even without a galaxy.
			if (ImGui::Button("Dump Selected System") && galaxy)
				DumpSystem(*galaxy, selected);
			ImGui::SameLine();
			if (ImGui::Button("Dump System-Editor JSON") && galaxy) {
				std::string fileName;
				if (DumpSystemEditorJson(*galaxy, selected, FileSystem::userFiles, fileName))
					Log::Info("Wrote {}", fileName);
			}
		}

		ImGui::Spacing();
		ImGuiCompat::SeparatorText("Terrain Debug");
		const int flags = GeoSphere::GetDebugFlags();
		bool sort = flags & GeoSphere::DEBUG_SORT_PATCHES;
		bool wireframe = flags & GeoSphere::DEBUG_WIREFRAME;
		const bool changedSort = ImGui::Checkbox("Distance Sort GeoPatches", &sort);
		const bool changedWire = ImGui::Checkbox("Show Wireframe", &wireframe);
		// Both results are stored first: calling the checkboxes inside this || would skip drawing
		// the second whenever the first changed.
		if (changedSort || changedWire) {
			GeoSphere::SetDebugFlags((sort ? GeoSphere::DEBUG_SORT_PATCHES : 0) | (wireframe ? GeoSphere::DEBUG_WIREFRAME : 0));
			if (Kx::config) {
				// Only the sorting choice is stored in the config; the wireframe choice goes no
				// further than the flags.
				Kx::config->SetInt("", "SortGeoPatches", sort ? 1 : 0);
				Kx::config->Save();
			}
		}
	}

} // namespace WorldViewStats
