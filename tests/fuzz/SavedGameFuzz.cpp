// libFuzzer target: a saved game loaded into a running world, stepped and saved again.
//
//   fuzz_saved_game -max_len=65536 corpus/
//
// An input that begins with "{" is an overlay (JSON text; "$<JSON pointer>" keys reach into
// arrays) on the document of a game started at a station at start-up, saved as the game saves;
// any other input is the bytes of a save file. Whatever the bytes, loading either refuses them
// as a corrupt save (or one of another version) or gives a game whose steps run and whose save
// loads back: no other exception, no crash.

#include "core/JsonUtils.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "core/files/GameConfig.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/StarSystem.h"
#include "galaxy/TransferPlanner.h"
#include "game/Game.h"
#include "game/GameBodies.h"
#include "game/GameLuaModules.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/SaveGameManager.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputManager.h"
#include "lua/LuaEvent.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/ShipType.h"
#include "station/SpaceStation.h"
#include "support/GalaxyTestEnv.h"
#include "support/GameServices.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ui/Lua.h"
#include "world/BodyComponent.h"
#include "world/Frame.h"
#include "world/GameContext.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

	// The application without video, for its job queues and task graph.
	class HeadlessApp : public Kx::App {
	public:
		HeadlessApp() { CreateJobQueues(); }
		~HeadlessApp() override { DestroyJobQueues(); }

	protected:
		void BeginFrame() override {}
		void EndFrame() override {}
	};

	// What a running game needs, made once: the data folder, the Lua start-up of the game, the
	// galaxy, the station types and their models; and the document of a game docked at the first
	// orbital station of a system near the centre.
	struct World {
		TestSupport::TempDir dir;
		FileSystem::FileSourceFS testData { dir / "data", true };
		HeadlessApp app;
		Graphics::RendererDummy renderer;
		TestSupport::GameServices services;
		Json base;

		World()
		{
			GalaxyTest::EnsureEnv();
			// The game's screens need the UI's frame; an empty script stands in for them.
			dir.Write("data/kxgui/views/screens.lua", "");
			FileSystem::gameDataFiles.PrependSource(&testData);
			BodyComponentDB::Init();
			if (!ShipType::Load())
				Fail("the ship types do not load");
			services.Start(app, renderer, dir.Path());

			RefCountedPtr<StarSystem> system =
				GalaxyGenerator::Create()->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
			SystemPath start;
			for (const auto &b : system->GetBodies())
				if (b->type == SystemBody::TYPE_STARPORT_ORBITAL) {
					start = b->GetPath();
					break;
				}
			if (!start.IsBodyPath())
				Fail("no station to start at");
			Game game(start, 4.5e9, "kanara");
			base = Json::object();
			game.ToJson(base);
		}

		[[noreturn]] static void Fail(const char *what)
		{
			std::fprintf(stderr, "fuzz_saved_game: %s\n", what);
			std::abort();
		}
	};

	World *g_world = nullptr;

	// A game from the document, or null when the document is refused as a save.
	std::unique_ptr<Game> Load(const Json &document)
	{
		if (!document.is_object())
			return nullptr;
		try {
			return std::make_unique<Game>(document);
		} catch (const SavedGameCorruptException &) {
		} catch (const SavedGameWrongVersionException &) {
		}
		return nullptr;
	}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Error;
	g_world = new World;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string bytes(reinterpret_cast<const char *>(data), size);
	if (size > 0 && data[0] == '{') {
		const Json overlay = JsonUtils::ParseJson(bytes, "overlay.json");
		if (!overlay.is_object())
			return 0;
		Json document = g_world->base;
		try {
			JsonUtils::ApplyJsonPatch(document, overlay);
		} catch (const nlohmann::json::exception &) {
			return 0;
		}
		bytes = SaveGameManager::EncodeSave(document, "fuzz");
	}
	const Json document =
		SaveGameManager::DecodeSave(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "fuzz");
	std::unique_ptr<Game> game = Load(document);
	if (!game)
		return 0;
	for (int step = 0; step < 3; ++step)
		game->TimeStep(1.0f / 60.0f);
	LuaEvent::Emit();

	// A game that runs saves, and its save loads again.
	Json saved = Json::object();
	try {
		game->ToJson(saved);
	} catch (const LuaSerializer::SaveError &) {
		return 0; // a script value that cannot be written: the save is refused, as the game does
	}
	game.reset();
	const std::string again = SaveGameManager::EncodeSave(saved, "fuzz");
	const Json reread =
		SaveGameManager::DecodeSave(reinterpret_cast<const unsigned char *>(again.data()), again.size(), "fuzz again");
	if (reread != saved)
		World::Fail("a save does not decode to the document it was made of");
	if (!Load(reread))
		World::Fail("a saved game does not load back");
	return 0;
}
