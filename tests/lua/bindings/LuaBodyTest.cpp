// Scripts seeing the world's bodies: classes by the most derived engine class, the Body methods
// and attributes, script components, references kept in saved Lua state, the body-type names,
// models and the ship definitions, over a generated system with a star and planets.

#include "world/WorldTestSupport.h"

#include "galaxy/StarSystem.h"
#include "lua/LuaConstants.h"
#include "lua/LuaEvent.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaShipDef.h"
#include "ship/ShipType.h"
#include "support/LuaTestState.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/CargoBody.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <cmath>

using namespace WorldTest;

namespace {

	class LuaBodyTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			models.galaxy = context.galaxy;
			models.GameContext::renderer = &models.renderer;
			GameContext::Set(&models);
			BaseSphere::Init(&models.renderer);
			Star::RegisterLoader();
			Planet::RegisterLoader();
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaConstants::Register(l);
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			LuaModel::Register();
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			lua_getfield(l, -1, "SystemPath");
			lua_setglobal(l, "SystemPath");
			lua_settop(l, 0);
		}
		void TearDown() override
		{
			lua_settop(l, 0);
			manager.CollectGarbage();
			space.reset();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			Lua::manager = nullptr;
			WorldFixture::TearDown();
		}

		// A generated system with a star and at least one planet, as the running game's world.
		void BuildSystem()
		{
			for (uint32_t i = 0; i < 20 && !planet; ++i) {
				RefCountedPtr<StarSystem> s = GetGalaxy()->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
				if (!s || s->GetBodies().size() < 3)
					continue;
				space = std::make_unique<Space>(&models, GetGalaxy(), s->GetPath());
				models.space = space.get();
				planet = nullptr;
				star = nullptr;
				for (Body *b : space->GetBodies()) {
					if (!planet && b->GetType() == PhysicsObjectType::PLANET && b->GetSystemBody()->IsPlanet())
						planet = static_cast<Planet *>(b);
					if (!star && b->GetType() == PhysicsObjectType::STAR)
						star = static_cast<Star *>(b);
				}
				if (!planet || !star) {
					planet = nullptr;
					models.space = nullptr;
					space.reset();
					Frame::DeleteFrames();
				}
			}
			ASSERT_TRUE(planet && star);
		}

		// A container 2 radii above the planet's north pole, in its rotating frame.
		CargoBody *AddCargo()
		{
			auto *cargo = new CargoBody(LuaRef());
			cargo->SetFrame(planet->GetFrame());
			cargo->SetPosition(vector3d(0.0, 2.0 * planet->GetPhysRadius(), 0.0));
			space->AddBody(cargo);
			return cargo;
		}

		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}

		void Expect(std::initializer_list<LuaCase> cases) { ExpectCases(l, cases); }

		ModelContext models;
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		Planet *planet = nullptr;
		Star *star = nullptr;
	};

} // namespace

TEST_F(LuaBodyTest, BodiesGetTheirMostDerivedClassOneUserdataEachAndDieWithTheBody)
{
	BuildSystem();
	CargoBody *cargo = AddCargo();
	Global("planet", planet);
	Global("star", star);
	Global("cargo", cargo);
	// Pushed through a plain Body pointer, each body answers as its own class; a second push is
	// the same userdata.
	LuaObject<Body>::PushToLua(planet);
	lua_setglobal(l, "again");
	Expect({
		{ "return planet:isa('Planet'), planet:isa('Body'), planet:isa('ModelBody')", "true true false" },
		{ "return star:isa('Star'), cargo:isa('CargoBody'), cargo:isa('ModelBody')", "true true true" },
		{ "return rawequal(planet, again)", "true" },
		{ "return cargo.model.name", "cargo" },
	});
	// A deleted body's object is no longer valid.
	space->KillBody(cargo);
	space->TimeStep(0.0f);
	Expect({ { "return cargo:GetLabel()", "error: Object is no longer valid" } });
}

TEST_F(LuaBodyTest, BodyMethodsAndAttributes)
{
	BuildSystem();
	CargoBody *cargo = AddCargo();
	Global("planet", planet);
	Global("star", star);
	Global("cargo", cargo);
	const SystemBody *sb = planet->GetSystemBody();
	const double r = planet->GetPhysRadius();
	Expect({
		// Types: only a ship answers IsShip; the type tests follow the engine's types.
		{ "return planet:IsShip(), planet:IsPlanet(), planet:IsMoon(), star:IsPlanet()", "false true false false" },
		{ "return cargo:IsCargoContainer(), cargo:IsDynamic(), planet:IsDynamic(), cargo:IsStation()", "true true false false" },
		{ "return planet:IsSpaceStation(), planet:IsGroundStation(), planet:IsMissile(), planet:IsHyperspaceCloud()",
			"false false false false" },
		// System-body attributes are there for the planet and nil for the container; the frame
		// attributes the other way round.
		{ "return planet.seed == " + std::to_string(sb->seed) + ", planet.type ~= nil, planet.superType", "true true ROCKY_PLANET" },
		{ "return planet.path == planet:GetSystemBody().path, planet:GetSystemBody().name == planet:GetLabel()", "true true" },
		{ "return cargo.seed, cargo.path, cargo.type, cargo.superType, cargo:GetSystemBody()", "nil nil nil nil nil" },
		{ "return rawequal(cargo.frameBody, planet), cargo.frameRotating", "true true" },
		{ "return planet.frameBody, planet.frameRotating", "nil nil" },
		// Atmosphere only on a planet: a star gives no value at all, not nils.
		{ "return select('#', planet:GetAtmosphericState(cargo))", "2" },
		{ "return select('#', star:GetAtmosphericState(cargo))", "0" },
		// Positions between bodies.
		{ "return math.abs(cargo:DistanceTo(planet) - " + std::to_string(2.0 * r) + ") < 1e-3 * " + std::to_string(r), "true" },
		{ "return cargo:GetPositionRelTo(planet).y > 0, planet:GetGroundPosition()", "true nil" },
		{ "return star:IsMoreImportantThan(planet), planet:IsMoreImportantThan(star), star:IsMoreImportantThan(star)",
			"true false false" },
		// Velocities go both ways through Vector3 values.
		{ "cargo:SetVelocity(Vector3(1, 2, 3)); local v = cargo:GetVelocity(); return v.x, v.y, v.z", "1 2 3" },
		// A state that is not finite is refused and the old one kept.
		{ "cargo:SetVelocity(Vector3(0/0, 0, 0))", "error: Body:SetVelocity(): the vector is not finite" },
		{ "cargo:SetAngVelocity(Vector3(1/0, 0, 0))", "error: Body:SetAngVelocity(): the vector is not finite" },
		{ "local v = cargo:GetVelocity(); return v.x, v.y, v.z", "1 2 3" },
		{ "return planet:GetPhysicalRadius() == " + std::to_string(r) + " or math.abs(planet:GetPhysicalRadius() - " +
				std::to_string(r) + ") < 1",
			"true" },
		// Nearest of a type: a container asking for containers finds itself.
		{ "return rawequal(cargo:FindNearestTo('CARGOBODY'), cargo), rawequal(cargo:FindNearestTo('PLANET'), planet)", "true true" },
		{ "return cargo:FindNearestTo('NOPE')", "error: couldn't find constant with name 'NOPE' in namespace 'PhysicsObjectType\n" },
	});
	// Above the pole: latitude 90°, and the terrain flag chooses the altitude's reference.
	const std::string ground = LuaEval(l, "local lat, lon, alt = cargo:GetGroundPosition(); return lat");
	EXPECT_NEAR(std::stod(ground), M_PI / 2, 1e-9);
	const double seaLevel = planet->GetSystemBody()->GetRadius();
	Expect({
		{ "local _, _, a = cargo:GetGroundPosition(false); return math.abs(a - " + std::to_string(2.0 * r - seaLevel) + ") < 1",
			"true" },
		{ "local _, _, d = cargo:GetGroundPosition(); local _, _, t = cargo:GetGroundPosition(true); "
		  "local x = cargo:GetAltitudeRelTo(planet, true); return math.abs(t - x) < 1e-6, math.abs(d - t) < 1e-6",
			"true true" },
	});
}

TEST_F(LuaBodyTest, ScriptComponentsLiveBesideTheEngineOnes)
{
	BuildSystem();
	Global("planet", planet);
	Expect({
		{ "planet:SetComponent('x', { n = 1 }); return planet:GetComponent('x').n", "1" },
		{ "planet:SetComponent('x', nil); return planet:GetComponent('x')", "nil" },
		{ "return planet:GetComponent('__properties')", "nil" },
		{ "planet:SetComponent('__properties', {})", "error: '__properties' is a reserved name and cannot be used as a component." },
		{ "planet:SetComponent('x', 5)", "error: Cannot set body component 'x' to non-table value." },
		// Properties still work beside the components.
		{ "planet:setprop('k', 3); return planet.k", "3" },
	});
}

TEST_F(LuaBodyTest, BodyReferencesSurviveTheSavedLuaState)
{
	BuildSystem();
	CargoBody *cargo = AddCargo();
	space->RebuildBodyIndex();
	for (Body *b : { static_cast<Body *>(planet), static_cast<Body *>(cargo), static_cast<Body *>(star) }) {
		LuaObject<Body>::PushToLua(b);
		Json saved;
		ASSERT_TRUE(LuaObjectBase::SerializeToJson(l, saved));
		EXPECT_EQ(saved["inner"], space->GetIndexForBody(b));
		// Loading gives the same object back, as its own class.
		ASSERT_TRUE(LuaObjectBase::DeserializeFromJson(l, saved));
		EXPECT_TRUE(lua_rawequal(l, -1, -2));
		EXPECT_EQ(saved["cpp_class"], LuaObjectBase::GetWrapper(l, -1)->GetType());
		lua_settop(l, 0);
	}
	// A body outside the Space does not save (its index would name no body when the save loads):
	// the save is an error naming it.
	auto *stray = new CargoBody(LuaRef());
	stray->SetLabel("stray");
	lua_pushcfunction(l, [](lua_State *ls) -> int {
		Json out;
		LuaObjectBase::SerializeToJson(ls, out);
		return 0;
	});
	LuaObject<Body>::PushToLua(stray);
	ASSERT_NE(lua_pcall(l, 1, 0, 0), LUA_OK);
	EXPECT_STREQ(lua_tostring(l, -1), "the body 'stray' is not in the saved world");
	lua_settop(l, 0);
	delete stray;
	// An index that names no body does not come back.
	LuaObject<Body>::PushToLua(cargo);
	Json saved;
	ASSERT_TRUE(LuaObjectBase::SerializeToJson(l, saved));
	lua_settop(l, 0);
	saved["inner"] = 4294967295u;
	EXPECT_FALSE(LuaObjectBase::DeserializeFromJson(l, saved));
	EXPECT_EQ(lua_gettop(l), 0);
	// Not a number: nothing is pushed.
	EXPECT_FALSE(LuaBody::Deserialize(l, Json("3")));
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaBodyTest, BodyEventsReachTheScriptsQueueAsRecords)
{
	BuildSystem();
	CargoBody *cargo = AddCargo();
	// Without a queue the events go nowhere (and nothing breaks).
	LuaBody::QueueEvent("onFrameChanged", cargo, nullptr, {});
	ASSERT_EQ(LuaEval(l, "queue = {} return 1"), "1");
	lua_getglobal(l, "queue");
	LuaEvent::GetEventQueue() = LuaRef(l, -1);
	lua_pop(l, 1);
	Body::SetEventQueue(&LuaBody::QueueEvent);
	Body::QueueEvent("onFrameChanged", cargo);
	Body::QueueEvent("onCargoDestroyed", cargo, planet);
	Body::QueueEvent("onShipFuelChanged", cargo, nullptr, std::string("WARNING"));
	Body::QueueEvent("onShipDocked", cargo, star, 2.0);
	Body::SetEventQueue(nullptr);
	LuaEvent::GetEventQueue().Unref();
	Body::QueueEvent("onFrameChanged", cargo); // after the queue went: nowhere
	LuaObject<Body>::PushToLua(cargo);
	lua_setglobal(l, "cargo");
	LuaObject<Body>::PushToLua(planet);
	lua_setglobal(l, "planet");
	LuaObject<Body>::PushToLua(star);
	lua_setglobal(l, "star");
	// The bodies as their classes; no other body moves the closing argument down one key.
	EXPECT_EQ(LuaEval(l, R"(
		local out = { #queue }
		for _, e in ipairs(queue) do
			local args = {}
			for i, a in ipairs(e) do
				args[i] = a == cargo and 'cargo' or a == planet and 'planet' or a == star and 'star' or tostring(a)
			end
			out[#out + 1] = e.name .. '(' .. table.concat(args, ',') .. ')'
		end
		return table.concat(out, ' '), queue[1][1]:isa('CargoBody'), queue[4][2]:isa('Star'))"),
		"4 onFrameChanged(cargo) onCargoDestroyed(cargo,planet) onShipFuelChanged(cargo,WARNING) onShipDocked(cargo,star,2) true true");
}

TEST_F(LuaBodyTest, ObjectTypeNames)
{
	struct Case {
		const char *chunk;
		int expected; // -1: a Lua error naming the map
	};
	const Case cases[] = {
		{ "return 'Ship'", 3 },
		{ "return 'HyperspaceCloud'", 12 },
		{ "return nil", 0 },
		{ "return {}", 0 },
		{ "return 'DynamicBody'", -1 },
		{ "return 2", -1 },
	};
	for (const Case &c : cases) {
		ASSERT_EQ(luaL_dostring(l, c.chunk), 0);
		lua_pushcfunction(l, [](lua_State *s) {
			PhysicsObjectType type;
			LuaPull(s, 1, type);
			lua_pushinteger(s, int(type));
			return 1;
		});
		lua_insert(l, -2);
		const int status = lua_pcall(l, 1, 1, 0);
		if (c.expected < 0) {
			ASSERT_NE(status, 0) << c.chunk;
			EXPECT_NE(std::string(lua_tostring(l, -1)).find("Unknown Constants.ObjectType"), std::string::npos) << c.chunk;
		} else {
			ASSERT_EQ(status, 0) << c.chunk;
			EXPECT_EQ(lua_tointeger(l, -1), c.expected) << c.chunk;
		}
		lua_settop(l, 0);
	}
	// A second registration of the map on one state is refused.
	EXPECT_THROW(LuaBody::ObjectTypes().Register(l), std::runtime_error);
}

TEST_F(LuaBodyTest, ModelPatternsCountFromOneAndDebugFlagsAreOred)
{
	SceneGraph::Model *model = models.FindModel("cargo", false);
	ASSERT_TRUE(model && model->SupportsPatterns());
	while (model->GetPatterns().size() < 3)
		model->GetPatterns().push_back(model->GetPatterns().empty() ? SceneGraph::Pattern() : model->GetPatterns()[0]);
	LuaObject<SceneGraph::Model>::PushToLua(model);
	lua_setglobal(l, "model");
	Expect({
		{ "return model.name, model.numPatterns, model.pattern", "cargo 3 1" },
		{ "model:SetPattern(3); return model.pattern", "3" },
		{ "model:SetPattern(0)", "error: invalid pattern number '0'; model 'cargo' has patterns 1-3" },
		{ "model:SetPattern(4)", "error: invalid pattern number '4'; model 'cargo' has patterns 1-3" },
		{ "model:SetPattern(-2^31)", "error: invalid pattern number '-2147483648'; model 'cargo' has patterns 1-3" },
		{ "model:SetPattern(-2^63)", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
		{ "model:SetPattern(2^40)", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
		{ "model:SetPattern(0/0)", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
		{ "model:SetDebugFlags({ 'BBOX', 'TAGS', 'BBOX' })", "" },
	});
	EXPECT_EQ(model->GetDebugFlags(), 9u);
	Expect({ { "model:SetDebugFlags({ 'BBOX', 'NOPE' })", "error: couldn't find constant with name 'NOPE' in namespace 'ModelDebugFlags\n" } });
	EXPECT_EQ(model->GetDebugFlags(), 9u) << "a bad name leaves the flags as they were";
	Expect({ { "model:SetDebugFlags()", "" } });
	EXPECT_EQ(model->GetDebugFlags(), 0u);
	// A model without a colour map has no patterns at all.
	model->GetMaterials().clear();
	Expect({
		{ "return model.pattern, model.numPatterns", "nil 0" },
		{ "model:SetPattern(1)", "error: model 'cargo' does not support patterns" },
	});
}

TEST_F(LuaBodyTest, ShipDefIsAReadOnlyCopyOfTheDefinitions)
{
	if (ShipType::types.empty()) {
		ASSERT_TRUE(ShipType::Load());
	}
	ASSERT_TRUE(ShipType::types.count("kestrel"));
	// A definition with an empty tank never divides by zero.
	ShipType tankless = ShipType::types.at("kestrel");
	tankless.id = "tankless";
	tankless.fuelTankMass = 0;
	ShipType::types["tankless"] = tankless;
	LuaShipDef::Register();
	ShipType::types.erase("tankless");
	lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_getfield(l, -1, "ShipDef");
	lua_setglobal(l, "ShipDef");
	lua_settop(l, 0);
	const ShipType &kestrel = ShipType::types.at("kestrel");
	Expect({
		{ "return ShipDef.kestrel.id, ShipDef.kestrel.modelName, ShipDef.kestrel.tag", "kestrel " + kestrel.modelName + " SHIP" },
		{ "return ShipDef.kestrel.linearThrust.FORWARD == " + std::to_string(kestrel.linearThrust[THRUSTER_FORWARD]), "true" },
		{ "return ShipDef.tankless.thrusterFuelUse", "1000000000" },
		{ "ShipDef.kestrel.name = 'x'", "error: attempting to write to a read-only table" },
		{ "ShipDef.kestrel.linearThrust.UP = 1", "error: attempting to write to a read-only table" },
		{ "ShipDef.x = 1", "error: attempting to write to a read-only table" },
		{ "ShipDef.kestrel.raw.name = 'x'; return ShipDef.kestrel.raw.name, ShipDef.kestrel.name == 'x'", "x false" },
		{ "local n = 0; for k in pairs(ShipDef) do n = n + 1 end; return n, #ShipDef", std::to_string(ShipType::types.size() + 1) + " 0" },
	});
	bool missile = false;
	for (const auto &[id, type] : ShipType::types) {
		if (type.tag == ShipTypeTag::MISSILE) {
			missile = true;
			EXPECT_EQ(LuaEval(l, "return ShipDef['" + id + "'].tag"), "MISSILE");
		}
	}
	EXPECT_TRUE(missile);
}

TEST_F(LuaBodyTest, GalaxyMembersThatReadTheRunningGame)
{
	BuildSystem();
	struct CurrentGalaxy {
		CurrentGalaxy() { LuaGalaxy::SetCurrent(GetGalaxy().Get()); }
		~CurrentGalaxy() { LuaGalaxy::SetCurrent(nullptr); }
	} current;
	Global("planet", planet);
	LuaObject<SystemBody>::PushToLua(planet->GetSystemBody());
	lua_setglobal(l, "sbody");
	const SystemBody *star = planet->GetSystemBody()->GetParent();
	while (star && star->GetSuperType() != SystemBody::SUPERTYPE_STAR)
		star = star->GetParent();
	ASSERT_TRUE(star);
	RefCountedPtr<StarSystem> system = GetGalaxy()->GetStarSystemCache()->GetCached(planet->GetSystemBody()->GetPath().SystemOnly());
	const SystemPath &sp = system->GetPath();
	const std::string sector = std::to_string(sp.sectorX) + ", " + std::to_string(sp.sectorY) + ", " + std::to_string(sp.sectorZ);
	const std::string systemCount = std::to_string(GetGalaxy()->GetSectorCache()->GetCached(sp.SectorOnly())->m_systems.size());
	const std::string bodyCount = std::to_string(system->GetNumBodies());

	// No game: no world body, and paths are not checked.
	Expect({
		{ "return sbody.body, sbody.physicsBody", "nil nil" },
		{ "return SystemPath.New(" + sector + ", 999, -1) ~= nil", "true" },
		{ "return sbody.nearestJumpable.name", star->name },
	});

	// A running game at 1234.5 s, for the rest of the test.
	struct GameHooks {
		~GameHooks() { LuaGameHooks::Get().Clear(); }
	} restore;
	LuaGameHooks &hooks = LuaGameHooks::Get();
	hooks.isRunning.Fill("test", [] { return true; });
	hooks.getTime.Fill("test", [] { return 1234.5; });
	Expect({
		{ "return rawequal(sbody.body, planet), rawequal(sbody.physicsBody, planet)", "true true" },
		{ "return SystemPath.New(" + sector + ", " + systemCount + ")",
			"error: System " + systemCount + " in sector <" + std::to_string(sp.sectorX) + "," + std::to_string(sp.sectorY) + "," +
				std::to_string(sp.sectorZ) + "> does not exist" },
		{ "return SystemPath.New(" + sector + ", -1)", "error: System -1 in sector <" + std::to_string(sp.sectorX) + "," + std::to_string(sp.sectorY) + "," + std::to_string(sp.sectorZ) + "> does not exist" },
		{ "return SystemPath.New(" + sector + ", " + std::to_string(sp.systemIndex) + ", " + bodyCount + ")",
			"error: Body " + bodyCount + " in system <" + std::to_string(sp.sectorX) + "," + std::to_string(sp.sectorY) + "," +
				std::to_string(sp.sectorZ) + " : " + std::to_string(sp.systemIndex) + " ('" + system->GetName() + "')> does not exist" },
		{ "return SystemPath.New(" + sector + ", " + std::to_string(sp.systemIndex) + ", 0).bodyIndex", "0" },
	});
	// Exploring without a time takes the game's clock.
	RefCountedPtr<StarSystem> unexplored = system;
	static_cast<StarSystem::GeneratorAPI *>(unexplored.Get())->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	LuaObject<StarSystem>::PushToLua(unexplored.Get());
	lua_setglobal(l, "system");
	Expect({ { "system:Explore()", "" } });
	EXPECT_EQ(unexplored->GetExploredTime(), 1234.5);
}
