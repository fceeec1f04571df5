// The "Engine" module over a configuration of the test's own: settings as a table of calls (a
// missing argument against an explicit nil, refused keys and values), saving once, the named
// options with their clamps and effects, one detail request per change, mutes that keep their
// volume, and the module without the game's services.

#include "GameFlowFixture.h"

#include "core/DetailSettings.h"
#include "core/EnumNameTable.h"
#include "core/files/GameConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/background/GameServices.h"
#include "game/Game.h"
#include "game/GameLuaModules.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"
#include "graphics/dummy/RendererDummy.h"
#include "lua/LuaVector.h"
#include "lua/LuaInit.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "ship/Player.h"
#include "support/ScopedLuaHooks.h"
#include "support/GalaxyTestEnv.h"
#include "support/LuaTestState.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ui/ScreenProjection.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace GameFlowTest;

namespace {

	// Runs Lua chunks against the Engine module and compares the text they return, then checks the
	// C++ state behind it: the configuration, the request list, the sound volumes and the world
	// view. The base fixture puts a configuration from a scratch folder into Kx::config and makes
	// Engine a Lua global. The derived fixture adds what a real Game needs, for the projection
	// tests. Much of the state touched is process-wide, so the tear-down puts it back for the
	// tests that follow. Within a test the chunks share one Lua state and one configuration, so
	// the order of the rows matters.
	class LuaEngineTest : public GameShell {
	protected:
		void SetUp() override
		{
			// The hooks and the enum names are in place before the shell's set-up runs; the
			// look-up of Engine further down needs the module to be registered by then.
			GameLuaModules::InstallHooks();
			EnumNameTable::Init();
			GameShell::SetUp();
			configDir = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			config->Save(); // the file with its defaults, as a first start leaves it
			Kx::config = config.get();
			// Kx::detail is the process-wide object, so a copy is kept here and written back in
			// the tear-down.
			savedDetail = Kx::detail;
			// Stack: CoreImports is pushed, then its Engine field; lua_setglobal pops the field
			// and lua_pop the table, which leaves the stack as it was.
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			lua_getfield(l, -1, "Engine");
			lua_setglobal(l, "Engine");
			lua_pop(l, 1);
		}
		void TearDown() override
		{
			// The configuration object lives until the fixture is destroyed, after this method.
			// Clearing the pointer first means nothing can reach it through Kx::config once it is
			// gone.
			Kx::config = nullptr;
			Kx::detail = savedDetail;
			// The star values, display switches and volumes are globals that the option tests
			// change. They are reset to fixed values rather than to saved ones, so a new option
			// under test needs its own line here.
			Kx::backgroundStarAmount = Background::GameServices::kDefaultAmount;
			Kx::starFieldStarSizeFactor = Background::GameServices::kDefaultSizeFactor;
			Kx::backgroundRefreshNeeded = true;
			Kx::navTunnelDisplayed = Kx::speedLinesDisplayed = Kx::hudTrailsDisplayed = Kx::showDebugInfo = false;
			Kx::musicPlayer.SetEnabled(true);
			Kx::musicPlayer.SetVolume(1.0f);
			Sound::SetMasterVolume(1.0f);
			GameShell::TearDown();
		}

		std::string ConfigFile() const { return dir / "config.ini"; }

		TestSupport::ScopedLuaHooks hooks; // emptied again after the tear-down
		// Declared before config, which is built over it: members are destroyed in reverse order,
		// so the configuration goes before its folder.
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		DetailSettings savedDetail;
	};

	// A running game at a planet, its player's ship stood in for by a plain body.
	class LuaEngineGameTest : public LuaEngineTest {
	protected:
		void SetUp() override
		{
			// The galaxy environment comes before the base set-up; the generator and the sphere
			// code follow it, once the shell and the configuration exist.
			GalaxyTest::EnsureEnv();
			LuaEngineTest::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&sphereRenderer);
		}
		void TearDown() override
		{
			// The tests hold their Game only in a local pointer, so it is deleted here through
			// Kx::game. It goes first, while the frames, the sphere code, the configuration and
			// the Lua state are still there. When a test made no game the pointer is null and the
			// delete does nothing.
			delete Kx::game;
			Kx::game = nullptr;
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			LuaEngineTest::TearDown();
		}
		// BaseSphere::Init receives the address of this member, which outlives the matching Uninit
		// because members are destroyed after TearDown.
		Graphics::RendererDummy sphereRenderer;
	};

} // namespace

TEST_F(LuaEngineTest, GenericSettingsTellAMissingArgumentFromNil)
{
	// A call with too few arguments raises an error, while an explicit nil is a value: as a
	// boolean it stores false, as a key it is refused. Rows build on each other: 'lots' stores 0
	// in Count, then 7.9 is cut to 7. In the messages for missing arguments the Float functions go
	// by SettingsGetNumber and SettingsSetNumber.
	ExpectCases(l, {
					   { "return Engine.SettingsGetBool()", "error: SettingsGetBool takes one string argument" },
					   { "return Engine.SettingsGetFloat()", "error: SettingsGetNumber takes one string argument" },
					   { "Engine.SettingsSetBool('Flag')", "error: SettingsSetBool takes one string and one boolean argument" },
					   { "Engine.SettingsSetFloat('F')", "error: SettingsSetNumber takes one string and one number argument" },
					   { "Engine.SettingsSetString('S')", "error: SettingsSetString takes two string arguments" },
					   { "Engine.SettingsSetBool('Flag', true); return Engine.SettingsGetBool('Flag'), Engine.SettingsGetInt('Flag')", "true 1" },
					   { "Engine.SettingsSetBool('Flag', nil); return Engine.SettingsGetBool('Flag')", "false" },
					   { "Engine.SettingsSetInt('Count', 'lots'); return Engine.SettingsGetInt('Count')", "0" },
					   { "Engine.SettingsSetInt('Count', 7.9); return Engine.SettingsGetInt('Count')", "7" },
					   { "return Engine.SettingsGetInt('NeverSet'), Engine.SettingsGetString('NeverSet')", "0 " },
					   { "Engine.SettingsSetFloat(12, 0.5); return Engine.SettingsGetFloat('12'), Engine.SettingsGetString(12)", "0.5 0.5" },
					   { "Engine.SettingsSetString('Name', 42); return Engine.SettingsGetString('Name')", "42" },
					   { "return Engine.SettingsGetInt(nil)", "error: SettingsGetInt: the key and value must be strings or numbers, got nil" },
					   { "Engine.SettingsSetString('Name', {})", "error: SettingsSetString: the key and value must be strings or numbers, got table" },
				   },
		TrustedLuaEval);
	// Read from C++ with a default of -1, so 7 can only be the value Lua stored, under the section
	// with the empty name.
	EXPECT_EQ(config->Int("", "Count", -1), 7);

	// Settings that would not read back from the file are refused, naming the function.
	const std::string refusal = "(it would not read back from the file)";
	// Each refused text would change the shape of the file. The first value would become three
	// lines, the second of them a section header; a key "a=b" would be split at its equals sign.
	// The doubled backslash lets Lua turn \n into the line break, which is why the expected
	// message for 'a\nb' holds a real one. The last row shows that the refused write left Name at
	// the 42 stored by the rows above.
	ExpectCases(l, {
					   { "Engine.SettingsSetString('Name', 'one\\n[ModLoader]\\nevil=1')", "error: SettingsSetString: the configuration refuses the setting 'Name' " + refusal },
					   { "Engine.SettingsSetInt('a\\nb', 1)", "error: SettingsSetInt: the configuration refuses the setting 'a\nb' " + refusal },
					   { "Engine.SettingsSetBool('a=b', true)", "error: SettingsSetBool: the configuration refuses the setting 'a=b' " + refusal },
					   { "Engine.SettingsSetString('[Other', 'x]')", "error: SettingsSetString: the configuration refuses the setting '[Other' " + refusal },
					   { "Engine.SettingsSetFloat('#Hidden', 1)", "error: SettingsSetFloat: the configuration refuses the setting '#Hidden' " + refusal },
					   { "return Engine.SettingsGetString('Name')", "42" },
				   },
		TrustedLuaEval);
	// Looks in the stored sections themselves, since a look-up by key would return its default and
	// not tell a missing key from a stored one.
	EXPECT_EQ(config->GetSections().at("").count("a=b"), 0u);
	EXPECT_EQ(config->GetSections().at("").count("[Other"), 0u);
}

TEST_F(LuaEngineTest, SettersChangeMemoryAndSaveSettingsWritesOnce)
{
	ASSERT_TRUE(std::filesystem::exists(ConfigFile()));
	ASSERT_FALSE(config->IsDirty());
	// The file is removed so that its presence shows a write: a save that does anything has to
	// create it again.
	std::filesystem::remove(ConfigFile());
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SaveSettings()"), "");
	EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "nothing changed: nothing written";

	// Numbers no setting can hold are refused, naming the function; nothing is stored.
	ExpectCases(l, {
					   { "Engine.SetVideoResolution(0/0, 900)", "error: SetVideoResolution: argument #1 must be a whole number within 32 bits" },
					   { "Engine.SetVideoResolution(1600, 1e300)", "error: SetVideoResolution: argument #2 must be a whole number within 32 bits" },
					   { "Engine.SetMultisampling(-1/0)", "error: SetMultisampling: argument #1 must be a whole number within 32 bits" },
					   { "Engine.SetRealisticScattering(2^40)", "error: SetRealisticScattering: argument #1 must be a whole number within 32 bits" },
				   },
		TrustedLuaEval);
	// Covers half-done calls too: SetVideoResolution(1600, 1e300) has a valid width, yet not even
	// that may be stored. The other rows give not-a-number, minus infinity and 2^40 =
	// 1099511627776, which is above the 32-bit limit of 2147483647.
	EXPECT_FALSE(config->IsDirty());
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetVideoResolution(1600, 900); Engine.SettingsSetString('Pilot', 'Ana')"), "");
	EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "setters do not write";
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SaveSettings()"), "");
	ASSERT_TRUE(std::filesystem::exists(ConfigFile()));
	// A second configuration read from the same folder proves that the values reached the disk;
	// config itself would answer from memory.
	GameConfig back(*configDir, "config.ini");
	EXPECT_EQ(back.Int("", "ScrWidth", 0), 1600);
	EXPECT_EQ(back.Int("", "ScrHeight", 0), 900);
	EXPECT_EQ(back.String("", "Pilot", ""), "Ana");

	// Removed again, because the save must also have cleared the mark of unsaved changes;
	// otherwise the next call would bring the file back.
	std::filesystem::remove(ConfigFile());
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SaveSettings()"), "");
	EXPECT_FALSE(std::filesystem::exists(ConfigFile())) << "a second save without changes writes nothing";
}

TEST_F(LuaEngineTest, NamedOptionsClampAndTakeEffect)
{
	HeadlessApp app;
	Kx::app = &app;
	// Sets the starting level the rows rely on: 1 reads back as LOW, and the later change to HIGH
	// (3) is then a real change.
	Kx::detail.planets = 1;
	// Out-of-range amounts are clamped, not refused: 2 stars become 1 and a size factor of -1
	// becomes 0. A wrong type or an unknown level name raises an error, while GetEnumValue answers
	// -1 for an unknown name. SetDisplaySpeedLines(1) counts as true, as any Lua value but nil and
	// false does.
	ExpectCases(l, {
					   { "return Engine.GetVSyncEnabled(), Engine.GetConfirmQuit(), Engine.GetFullscreen()", "true true false" },
					   { "Engine.SetVSyncEnabled()", "error: SetVSyncEnabled takes one boolean argument" },
					   { "Engine.SetAnisoFiltering()", "error: SetAnisoEnabled takes one boolean argument" },
					   { "Engine.SetVSyncEnabled(nil); return Engine.GetVSyncEnabled()", "false" },
					   { "Engine.SetDisplayNavTunnels(true); Engine.SetDisplaySpeedLines(1); return Engine.GetDisplayNavTunnels()", "true" },
					   { "Engine.SetAmountStars(2); return Engine.GetAmountStars()", "1" },
					   { "Engine.SetStarFieldStarSizeFactor(-1); return Engine.GetStarFieldStarSizeFactor()", "0" },
					   { "Engine.SetAmountStars('many')", "error: bad argument #1 to '?' (number expected, got string)" },
					   { "return Engine.GetPlanetDetailLevel()", "LOW" },
					   { "Engine.SetPlanetDetailLevel('HIGHEST')", "error: " },
					   { "return Engine.GetEnumValue('DetailLevel', 'HIGH'), Engine.GetEnumValue('DetailLevel', 'NONE')", "3 -1" },
					   { "return Engine.GetMaximumAASamples()", "0" },
				   },
		TrustedLuaEval);
	EXPECT_TRUE(Kx::navTunnelDisplayed);
	EXPECT_TRUE(Kx::speedLinesDisplayed);
	EXPECT_EQ(Kx::backgroundStarAmount, 1.0f);
	EXPECT_EQ(Kx::starFieldStarSizeFactor, 0.0f);
	// The configuration must hold the clamped 1, not the 2 that was passed; the default of -1
	// would show a value that was never stored.
	EXPECT_EQ(config->Float("", "AmountOfBackgroundStars", -1.0f), 1.0f);

	// One detail request per change; the current level and the stored scattering ask nothing.
	Kx::backgroundRefreshNeeded = false;
	// The second call names the level already in force, so the pair may add only one request to
	// the list checked below.
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetPlanetDetailLevel('HIGH'); Engine.SetPlanetDetailLevel('HIGH')"), "");
	EXPECT_EQ(Kx::detail.planets, 3);
	EXPECT_EQ(config->Int("", "DetailPlanets", 0), 3);
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetRealisticScattering(Engine.GetRealisticScattering())"), "");
	// The whole list is compared, so a request from the repeated level or from the unchanged
	// scattering would show as an extra entry.
	EXPECT_EQ(app.GetRequests(), (std::vector<uint32_t> { uint32_t(Kx::RequestType::DetailLevelChanged) }));
	// One more than the stored value is a change whatever the default is, so the list grows from
	// one entry to two. The planet level must stay as it was.
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetRealisticScattering(Engine.GetRealisticScattering() + 1); return Engine.GetPlanetDetailLevel()"), "HIGH");
	EXPECT_EQ(app.GetRequests().size(), 2u);
	ASSERT_EQ(TrustedLuaEval(l, "Engine.Quit()"), "");
	EXPECT_EQ(app.GetRequests().back(), uint32_t(Kx::RequestType::QuitGame));
	// app is local to this test, so the global pointer must not outlive it.
	Kx::app = nullptr;
}

TEST_F(LuaEngineTest, MutesKeepTheirVolumes)
{
	// Volumes are held as floats and printed as doubles, so 0.6 reads back as 0.60000002384186.
	// Muting must not alter the number the getter returns, and an effects volume of 7 is clamped
	// to 1 before the mute.
	ExpectCases(l, {
					   { "Engine.SetMasterVolume(0.6); Engine.SetMasterMuted(true); return Engine.GetMasterMuted(), Engine.GetMasterVolume()", "true 0.60000002384186" },
					   { "Engine.SetMasterMuted(false); return Engine.GetMasterMuted(), Engine.GetMasterVolume()", "false 0.60000002384186" },
					   { "Engine.SetMasterMuted()", "error: SetMasterMuted takes one boolean argument" },
					   { "Engine.SetEffectsVolume(7); Engine.SetEffectsMuted(true); return Engine.GetEffectsVolume(), Engine.GetEffectsMuted()", "1 true" },
					   { "Engine.SetEffectsMuted(false); return Engine.GetEffectsVolume()", "1" },
				   },
		TrustedLuaEval);
	// The sound code is asked as well, after both mutes are lifted: it must be back at the kept
	// volumes and not at zero.
	EXPECT_FLOAT_EQ(Sound::GetMasterVolume(), 0.6f);
	EXPECT_FLOAT_EQ(Sound::GetSfxVolume(), 1.0f);

	// Music at volume 0 is off; a volume again turns it on, unless it is muted.
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetMusicVolume(0)"), "");
	EXPECT_FALSE(Kx::musicPlayer.IsEnabled());
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetMusicVolume(0.5)"), "");
	EXPECT_TRUE(Kx::musicPlayer.IsEnabled());
	EXPECT_FLOAT_EQ(Kx::musicPlayer.GetVolume(), 0.5f);
	// Setting a volume while muted stores 0.7 but must not start the music, unlike the same call
	// without the mute just above.
	ASSERT_EQ(TrustedLuaEval(l, "Engine.SetMusicMuted(true); Engine.SetMusicVolume(0.7)"), "");
	EXPECT_FALSE(Kx::musicPlayer.IsEnabled());
	EXPECT_EQ(TrustedLuaEval(l, "return Engine.GetMusicVolume(), Engine.GetMusicMuted()"), "0.69999998807907 true");
}

TEST_F(LuaEngineTest, WithoutTheGamesServicesFunctionsRaiseAndAttributesRead)
{
	// Only the pointer is cleared. The module stays registered, and no Game exists in this
	// fixture, so both kinds of missing service are met in one table.
	Kx::config = nullptr;
	// Functions that need the configuration or a game raise an error with their own name in it,
	// while plain attributes still answer. An argument of the wrong type is reported first:
	// GetBodyProjectedScreenPosition(5) complains of the number, not of the missing game.
	ExpectCases(l, {
					   { "return Engine.SettingsGetInt('x')", "error: SettingsGetInt: the game's configuration is not loaded" },
					   { "Engine.SaveSettings()", "error: SaveSettings: the game's configuration is not loaded" },
					   { "Engine.SetVSyncEnabled(true)", "error: SetVSyncEnabled: the game's configuration is not loaded" },
					   { "return Engine.GetMasterVolume()", "error: GetMasterVolume: the game's configuration is not loaded" },
					   { "return Engine.ProjectRelDirection(Vector3(0, 0, 0))", "error: ProjectRelDirection: no game is running" },
					   { "return Engine.WorldSpaceToShipSpace(Vector3(1, 0, 0))", "error: WorldSpaceToShipSpace: no game is running" },
					   { "return Engine.GetBodyProjectedScreenPosition(5)", "error: bad argument #1 to '?' (userdata expected, got number)" },
					   { "return Engine.version, type(Engine.ticks), type(Engine.nowTime), Engine.frameTime", "20260203 number number 0" },
					   { "return Engine.IsIntroZooming(), Engine.GetIntroCurrentModelName(), Engine.CanBrowseUserFolder()", "false nil false" },
					   { "return Engine.rand:isa('Rand')", "true" },
				   },
		TrustedLuaEval);
}

TEST_F(LuaEngineGameTest, ProjectionsAnswerAsTheWorldView)
{
	Game *game = new Game(PlanetPath(), 0.0, "kanara");
	// The new game's player, moved and turned.
	Player *player = game->GetPlayerShip();
	ASSERT_NE(player, nullptr);
	// The frame is set before the position, since a position is relative to its frame. The
	// interpolated transform is refreshed last, because the expected values below are built from
	// GetInterpPosition().
	player->SetFrame(game->GetSpace()->GetRootFrame());
	player->SetPosition(vector3d(1e12, 2e3, -5e3));
	player->SetOrient(matrix3x3d::RotateY(0.5) * matrix3x3d::RotateX(-0.2));
	player->UpdateInterpTransform(1.0);
	auto *view = dynamic_cast<WorldView *>(game->GetViews()->Get(GameViews::Index::World));
	ASSERT_NE(view, nullptr);
	const CameraContext *camera = view->GetCameraContext();
	const int w = int(camera->GetWidth()), h = int(camera->GetHeight());
	ASSERT_GT(w, 0);

	// The direction in the ship's axes: the transpose of its orientation applied.
	const vector3d world(0.3, -0.4, 0.8);
	const vector3d ship = player->GetOrient().Transpose() * world;
	// The comparison is made inside Lua because returned numbers are printed with fewer digits.
	// {:.17g} writes enough digits for Lua to read back the very same double.
	EXPECT_EQ(TrustedLuaEval(l, "local v = Engine.WorldSpaceToShipSpace(Vector3(0.3, -0.4, 0.8)); return " + fmt::format("math.abs(v.x - {:.17g}) < 1e-12, math.abs(v.y - {:.17g}) < 1e-12, math.abs(v.z - {:.17g}) < 1e-12", ship.x, ship.y, ship.z)),
		"true true true");
	// With an unturned ship both vectors would be equal, and the check above would pass even if no
	// rotation were applied.
	EXPECT_GT((ship - world).Length(), 0.1) << "the ship is turned";

	// A point straight ahead of the camera lands in the middle of the screen.
	EXPECT_EQ(TrustedLuaEval(l, "local v = Engine.CameraSpaceToScreenSpace(Vector3(0, 0, -10)); return " + fmt::format("math.abs(v.x - {}) < 0.01, math.abs(v.y - {}) < 0.01, v.z", w / 2.0, h / 2.0)),
		"true true -1");

	// The four results of each projection are the world view's projection put on the screen.
	struct Case {
		std::string call;
		vector3d projection;
	};
	// The script passes this offset relative to the player, while the view's function is given the
	// place itself, so the player's interpolated position is added on the C++ side.
	const vector3d offset(100.0, -20.0, -3000.0);
	// The expected directions are of unit length, so the length a script passes must not matter:
	// (0, 0, -7) has to answer as (0, 0, -1), and (2, 1, -2), of length 3, as (2/3, 1/3, -2/3).
	const std::vector<Case> cases = {
		{ "Engine.ProjectRelPosition(Vector3(100, -20, -3000))", view->ProjectRelPosition(offset + player->GetInterpPosition()) },
		{ "Engine.ProjectRelDirection(Vector3(2, 1, -2))", view->ProjectRelDirection(vector3d(2.0, 1.0, -2.0).Normalized()) },
		{ "Engine.ProjectRelDirection(Vector3(0, 0, -7))", view->ProjectRelDirection(vector3d(0.0, 0.0, -1.0)) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		const KxGui::ScreenPoint point = KxGui::ProjectScreenPoint(c.projection, w, h);
		// The position is compared with the raw projection, the direction and both flags with the
		// screen point made from it. The chunk returns the flags first, so they line up with the
		// two leading fields of the expected text; fmt writes booleans as Lua does.
		EXPECT_EQ(TrustedLuaEval(l, "local on, pos, dir, behind = " + c.call + "; return on, behind, " + fmt::format("math.abs(pos.x - {:.17g}) < 1e-6, math.abs(pos.y - {:.17g}) < 1e-6, "
																													 "math.abs(dir.x - {:.17g}) < 1e-9, math.abs(dir.y - {:.17g}) < 1e-9",
																											 c.projection.x, c.projection.y, point.direction.x, point.direction.y)),
			fmt::format("{} {} true true true true", point.onScreen, point.behind));
	}
	// The zero vector stands for the x axis.
	EXPECT_EQ(TrustedLuaEval(l, "local a = { Engine.ProjectRelDirection(Vector3(0, 0, 0)) }; local b = { Engine.ProjectRelDirection(Vector3(3, 0, 0)) }"
								"; return a[1] == b[1], a[4] == b[4], tostring(a[2]) == tostring(b[2]), tostring(a[3]) == tostring(b[3])"),
		"true true true true");

	// Drops whatever the earlier chunks may have left on the stack before C++ pushes values
	// itself.
	lua_settop(l, 0);
	// The world's classes as the modules' start-up registers them (the player's own class too).
	LuaWorldBindings::InstallHooks();
	// Must come after the hooks are installed, which supply this function, and before the player
	// is pushed as a Body, whose class Lua has to know by then.
	LuaModuleHooks::Get().registerWorldClasses();
	LuaObject<Body>::PushToLua(player);
	lua_setglobal(l, "player");
	const vector3d body = view->GetBodyProjectedScreenPosition(player);
	EXPECT_EQ(TrustedLuaEval(l, "local on, pos = Engine.GetBodyProjectedScreenPosition(player); return " + fmt::format("math.abs(pos.x - {:.17g}) < 1e-6, math.abs(pos.y - {:.17g}) < 1e-6", body.x, body.y)),
		"true true");
}

// A script's top level after a load runs before the world view has placed its camera, and a
// free ship has no frame at all: the projections used to follow a missing frame. Each answers
// "not on the screen".
TEST_F(LuaEngineGameTest, ProjectionsBeforeTheCameraIsPlacedAnswerOffScreen)
{
	Game *game = new Game(PlanetPath(), 0.0, "kanara");
	LuaWorldBindings::InstallHooks();
	LuaModuleHooks::Get().registerWorldClasses();
	Body *other = nullptr;
	// Keeps the last body that is not the player's ship; which one it is does not matter, only
	// that it belongs to the new game's space.
	for (Body *b : game->GetSpace()->GetBodies())
		if (b != game->GetPlayerShip())
			other = b;
	ASSERT_NE(other, nullptr);
	LuaObject<Body>::PushToLua(other);
	lua_setglobal(l, "other");
	for (const char *function : { "GetBodyProjectedScreenPosition", "GetTargetIndicatorScreenPosition" }) {
		// The first body is part of the game's space, the second a ship just created and not
		// placed anywhere, so both ways of lacking a usable frame are tried with both functions.
		for (const char *body : { "other", "(require 'Ship').Create('kestrel')" }) {
			// Reading pos.x and pos.y would raise an error on nil, so this also checks that an
			// off-screen answer still carries a position, here (0, 0).
			const std::string chunk = fmt::format("local on, pos, dir, behind = Engine.{}({}); return on, pos.x, pos.y", function, body);
			EXPECT_EQ(TrustedLuaEval(l, chunk), "false 0 0") << chunk;
		}
	}
}
