#include "world/CargoBody.h"

#include "core/Color.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <variant>

namespace {

	const std::vector<Color> kCargoColors = { Color(255, 198, 64, 255), Color(0, 222, 255, 255),
		Color(255, 255, 255, 255) };

	// The item's "GetName" (called with the item as its own first argument), or empty when the
	// item is no Lua value, has no such function or answers no string. A script's table need not
	// have one: calling a missing function would end the program.
	std::string CargoName(const LuaRef &cargo)
	{
		if (!cargo.IsValid())
			return std::string();
		auto lock = Lua::LockState();
		lua_State *l = cargo.GetLua();
		const int top = lua_gettop(l);
		cargo.PushCopyToStack();
		std::string name;
		if (lua_istable(l, -1) || lua_isuserdata(l, -1)) {
			// A script's cargo item need not have a name: calling a missing one would end the game.
			lua_getfield(l, -1, "GetName");
			if (lua_isfunction(l, -1)) {
				lua_pushvalue(l, -2);
				kx_lua_protected_call(l, 1, 1);
				if (lua_type(l, -1) == LUA_TSTRING)
					name = lua_tostring(l, -1);
			}
		}
		lua_settop(l, top);
		return name;
	}

	// The integer part of a number property, an integer one as a signed 32-bit value; 0 else.
	int64_t IntegerPart(const PropertyValue &v)
	{
		if (const double *d = std::get_if<double>(&v))
			return std::isfinite(*d) && std::fabs(*d) < 9.2e18 ? int64_t(std::trunc(*d)) : (*d > 0 ? 1 : 0);
		if (const int64_t *i = std::get_if<int64_t>(&v))
			return int32_t(uint32_t(uint64_t(*i)));
		return 0;
	}

} // namespace

CargoBody::CargoBody(const LuaRef &cargo, int quantity, float selfDestructTimer) :
	CargoBody("cargo", cargo, quantity, selfDestructTimer)
{
}

CargoBody::CargoBody(const char *modelName, const LuaRef &cargo, int quantity, float selfDestructTimer) :
	m_cargo(cargo), m_quantity(uint8_t(unsigned(quantity)))
{
	SetModel(modelName);
	Init();
	SetMass(1.0);
	m_selfDestructTimer = selfDestructTimer;
}

CargoBody::CargoBody(const Json &jsonObj, Space *space) :
	DynamicBody(jsonObj, space)
{
	using namespace WorldSave;
	if (SceneGraph::Model *m = GetModel())
		m->SetLabel(GetLabel());
	const std::string what = "cargo body";
	const Json &obj = GetObject(jsonObj, "cargo_body", what);
	m_cargo.LoadFromJson(obj);
	Init();
	m_hitPoints = float(GetNumber(obj, "hit_points", what));
	m_selfDestructTimer = float(GetNumber(obj, "self_destruct_timer", what));
	m_quantity = obj.contains("quantity") ? uint8_t(GetUnsigned(obj, "quantity", what)) : uint8_t(1);
}

void CargoBody::Init()
{
	m_hitPoints = 1.0f;
	const std::string name = CargoName(m_cargo);
	if (!name.empty())
		SetLabel(name);
	SetMassDistributionFromModel();
	if (SceneGraph::Model *m = GetModel()) {
		SceneGraph::ModelSkin skin;
		skin.SetColors(kCargoColors);
		skin.SetDecal("kestrix");
		skin.Apply(m);
		m->SetColors(kCargoColors);
	}
}

void CargoBody::SetLabel(const std::string &label)
{
	if (SceneGraph::Model *m = GetModel())
		m->SetLabel(label);
	DynamicBody::SetLabel(label);
}

void CargoBody::Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	RenderModel(r, camera, viewCoords, viewTransform);
}

void CargoBody::Destroy(Body *attacker)
{
	// A container already destroyed this step must not announce (or explode) a second time.
	if (IsDead())
		return;
	QueueEvent("onCargoDestroyed", this, attacker);
	if (Space *space = GameContext::Get().GetSpace())
		space->KillBody(this);
	else
		SetDead(true);
	SfxManager::Add(this, SfxType::EXPLOSION);
}

void CargoBody::TimeStepUpdate(const float timeStep)
{
	if (m_selfDestructTimer != 0.0f) {
		m_selfDestructTimer -= timeStep;
		if (m_selfDestructTimer <= 0.0f)
			Destroy(nullptr);
	}
	DynamicBody::TimeStepUpdate(timeStep);
}

bool CargoBody::OnDamage(Body *attacker, float kgDamage, const CollisionContact &)
{
	if (IsDead())
		return true;
	m_hitPoints -= kgDamage * 0.001f;
	if (m_hitPoints < 0.0f)
		Destroy(attacker);
	return true;
}

bool CargoBody::OnCollision(Body *other, uint32_t flags, double relVel)
{
	if (other->IsType(PhysicsObjectType::SHIP) &&
		IntegerPart(other->Properties().Get(kCargoScoopProperty).value) > 0) {
		// Scooped: the ship's scripts take the container; no damage, no bounce.
		if (!IsDead())
			QueueEvent("onCargoDestroyed", this);
		return true;
	}
	return DynamicBody::OnCollision(other, flags, relVel);
}

void CargoBody::SaveToJson(Json &jsonObj, Space *space)
{
	DynamicBody::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	m_cargo.SaveToJson(obj);
	obj["hit_points"] = m_hitPoints;
	obj["self_destruct_timer"] = m_selfDestructTimer;
	obj["quantity"] = m_quantity;
	jsonObj["cargo_body"] = std::move(obj);
}

void CargoBody::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::CARGOBODY,
		[](const Json &obj, Space *space) -> Body * { return new CargoBody(obj, space); });
}
