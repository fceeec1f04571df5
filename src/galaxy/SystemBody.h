#pragma once
// One node of a star system's body tree: a barycentre, a star, a planet or moon, an asteroid or a
// starport, with its plain parameters (SystemBodyData), its place in the tree, its Kepler orbit
// around its parent and the physics and presentation derived from them.
//
// Bodies are made by StarSystem::GeneratorAPI::NewBody and owned by their system's body list;
// parent, children and system links are plain pointers into that list.

#include "core/Color.h"
#include "core/Json.h"
#include "core/KeplerOrbit.h"
#include "core/RefCounted.h"
#include "core/fixed.h"
#include "galaxy/SystemPath.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class StarSystem;

class SystemBodyType {
public:
	// enum-table: BodyType prefix=TYPE_
	enum BodyType : int32_t {
		TYPE_GRAVPOINT = 0,
		TYPE_BROWN_DWARF = 1,
		TYPE_WHITE_DWARF = 2,
		TYPE_STAR_M = 3,
		TYPE_STAR_K = 4,
		TYPE_STAR_G = 5,
		TYPE_STAR_F = 6,
		TYPE_STAR_A = 7,
		TYPE_STAR_B = 8,
		TYPE_STAR_O = 9,
		TYPE_STAR_M_GIANT = 10,
		TYPE_STAR_K_GIANT = 11,
		TYPE_STAR_G_GIANT = 12,
		TYPE_STAR_F_GIANT = 13,
		TYPE_STAR_A_GIANT = 14,
		TYPE_STAR_B_GIANT = 15,
		TYPE_STAR_O_GIANT = 16,
		TYPE_STAR_M_SUPER_GIANT = 17,
		TYPE_STAR_K_SUPER_GIANT = 18,
		TYPE_STAR_G_SUPER_GIANT = 19,
		TYPE_STAR_F_SUPER_GIANT = 20,
		TYPE_STAR_A_SUPER_GIANT = 21,
		TYPE_STAR_B_SUPER_GIANT = 22,
		TYPE_STAR_O_SUPER_GIANT = 23,
		TYPE_STAR_M_HYPER_GIANT = 24,
		TYPE_STAR_K_HYPER_GIANT = 25,
		TYPE_STAR_G_HYPER_GIANT = 26,
		TYPE_STAR_F_HYPER_GIANT = 27,
		TYPE_STAR_A_HYPER_GIANT = 28,
		TYPE_STAR_B_HYPER_GIANT = 29,
		TYPE_STAR_O_HYPER_GIANT = 30,
		TYPE_STAR_M_WF = 31,
		TYPE_STAR_B_WF = 32,
		TYPE_STAR_O_WF = 33,
		TYPE_STAR_S_BH = 34,
		TYPE_STAR_IM_BH = 35,
		TYPE_STAR_SM_BH = 36,
		TYPE_PLANET_GAS_GIANT = 37,
		TYPE_PLANET_ASTEROID = 38,
		TYPE_PLANET_TERRESTRIAL = 39,
		TYPE_STARPORT_ORBITAL = 40,
		TYPE_STARPORT_SURFACE = 41,
	};
	static constexpr int32_t TYPE_MAX = 41;
	static constexpr int32_t TYPE_STAR_MIN = TYPE_BROWN_DWARF;
	static constexpr int32_t TYPE_STAR_MAX = TYPE_STAR_SM_BH;

	// enum-table: BodySuperType prefix=SUPERTYPE_
	enum BodySuperType : int32_t {
		SUPERTYPE_NONE = 0,
		SUPERTYPE_STAR = 1,
		SUPERTYPE_ROCKY_PLANET = 2,
		SUPERTYPE_GAS_GIANT = 3,
		SUPERTYPE_STARPORT = 4,
	};

	// The super type of a body type; a value outside 0..41 logs at Info and gives NONE.
	static BodySuperType SuperTypeOf(BodyType type);
};

// The plain parameters of a body, named as in custom-system files.
class SystemBodyData {
public:
	SystemBodyData() = default;

	// tempColor from averageTemp; called whenever the temperature is set.
	void UpdateColorFromTemperature();

	std::string name;
	SystemBodyType::BodyType type = SystemBodyType::TYPE_GRAVPOINT;
	uint32_t seed = 0;
	fixed radius; // solar radii for NONE and STAR super types, else earth radii
	fixed aspectRatio = fixed(1, 1);
	fixed mass; // solar masses for NONE and STAR super types, else earth masses
	fixed rotationPeriod; // days
	fixed rotationPhase; // radians
	fixed humanActivity;
	fixed semiMajorAxis; // AU
	fixed eccentricity;
	fixed orbitalOffset; // radians
	fixed orbitalPhase; // radians
	fixed axialTilt; // radians
	fixed inclination; // radians
	fixed argOfPeriapsis; // radians
	int32_t averageTemp = 0; // kelvin
	fixed metallicity;
	fixed volcanicity;
	fixed volatileLiquid;
	fixed volatileIces;
	fixed atmosDensity; // kg/m³ at the surface
	fixed atmosOxidizing;
	fixed life;
	fixed population; // billions
	fixed agricultural;
	fixed ringsMinRadius;
	fixed ringsMaxRadius; // rings when not 0
	Color ringsBaseColor = Color(0, 0, 0, 255);
	Color atmosColor = Color(0, 0, 0, 255);
	std::string heightMapFilename;
	uint32_t heightMapFractal = 0;
	std::string spaceStationType;
	Color tempColor = Color(255, 0, 255, 255); // black-body colour of averageTemp

	// The body keys of a custom-system file. Loading throws the JSON library's errors for values
	// of the wrong type; a type name that is not known is an error too.
	void LoadFromJson(const Json &obj);
	void SaveToJson(Json &obj) const;
};

struct AtmosphereRenderParams {
	float atmosRadius = 0.0f; // 1 + 10 H / R, in body radii
	float atmosInvScaleHeight = 0.0f; // R / H, at least 20
	float atmosDensity = 0.0f; // atmosDensity × 1e-5
	float planetRadius = 0.0f; // metres
	Color atmosCol;
	// Members only the terrain renderer fills.
	float center[3] = { 0.0f, 0.0f, 0.0f };
	float rayleighCoefficients[3] = { 0.0f, 0.0f, 0.0f };
	float mieCoefficients[3] = { 0.0f, 0.0f, 0.0f };
	float opticalDepthA[3] = { 0.0f, 0.0f, 0.0f }; // scale height H
	float opticalDepthB[3] = { 0.0f, 0.0f, 0.0f }; // scale height H / 6.66
	float scaleHeight = 0.0f;
	float shortScaleHeight = 0.0f;
};

class SystemBody : public RefCounted, public SystemBodyType, public SystemBodyData {
public:
	static constexpr double kAu = 1.49598e11;
	static constexpr double kEarthRadius = 6378135.0;
	static constexpr double kSolRadius = 6.955e8;
	static constexpr double kEarthMass = 5.9742e24;
	static constexpr double kSolMass = 1.98892e30;
	static constexpr double kGravConst = 6.67428e-11;
	static constexpr double kGasConstant = 8.3144621;
	static constexpr double kGasConstantAtm = 8.20573609671848e-5; // m³·atm/(K·mol)
	static constexpr double kAtmPerPascal = 9.869232667160129e-6;

	// The system editor's operations on a body's children, name and panes (editor library).
	class EditorAPI;

	SystemBody(const SystemPath &path, StarSystem *system);

	const SystemPath &GetPath() const { return m_path; }
	SystemBody *GetParent() const { return m_parent; }
	const std::vector<SystemBody *> &GetChildren() const { return m_children; }
	StarSystem *GetStarSystem() const { return m_system; }
	const KeplerOrbit &GetOrbit() const { return m_orbit; }
	fixed GetOrbMin() const { return m_orbMin; }
	fixed GetOrbMax() const { return m_orbMax; }
	bool IsCustomBody() const { return m_isCustomBody; }
	double GetAtmSurfacePressure() const { return m_atmosPressure; } // atmospheres
	double GetAtmRadius() const { return m_atmosRadius; } // metres above the surface

	// Tree building, for the star-system stages and the editor.
	void SetParent(SystemBody *parent) { m_parent = parent; }
	void AddChild(SystemBody *child) { m_children.push_back(child); }
	std::vector<SystemBody *> &GetChildrenForEdit() { return m_children; }
	void SetIsCustomBody(bool custom) { m_isCustomBody = custom; }
	// For the stages that place bodies themselves (binary pairs) instead of SetOrbitFromParameters.
	KeplerOrbit &GetOrbitForEdit() { return m_orbit; }
	void SetOrbMinMax(fixed orbMin, fixed orbMax)
	{
		m_orbMin = orbMin;
		m_orbMax = orbMax;
	}

	// Cuts every link of the subtree: parent, system, children.
	void ClearParentAndChildPointers();

	bool IsCoOrbitalWith(const SystemBody *other) const;
	bool IsCoOrbital() const;

	BodySuperType GetSuperType() const { return SuperTypeOf(type); }
	bool IsPlanet() const;
	bool HasAtmosphere() const;
	bool IsScoopable() const;

	double GetRadius() const; // metres
	double GetMass() const; // kg
	double CalcSurfaceGravity() const;
	double CalcEscapeVelocity() const;
	double CalcMeanDensity() const;
	double GetMaxChildOrbitalDistance() const; // metres
	double GetSpecificHeat() const;
	double GetMolarMass() const;
	double GetAtmPressure(double altitude) const; // atmospheres
	double GetAtmDensity(double altitude, double pressure) const; // kg/m³

	void SetOrbitFromParameters();
	void SetAtmFromParameters();

	AtmosphereRenderParams CalcAtmosphereParams() const;
	std::string GetAstroDescription() const;
	const char *GetIcon() const; // null for bodies without an icon

	SystemBody *GetNearestJumpable(double time);

	void Dump(FILE *file, const char *indent) const;

private:
	SystemBody *m_parent = nullptr;
	std::vector<SystemBody *> m_children;
	StarSystem *m_system;
	SystemPath m_path;
	KeplerOrbit m_orbit;
	fixed m_orbMin;
	fixed m_orbMax;
	bool m_isCustomBody = false;
	double m_atmosPressure = 0.0;
	double m_atmosRadius = 0.0;
};

// Column density of an atmosphere of scale height s over a planet of radius r and atmosphere
// height h (all km), sampled along two grazing chords.
void AtmosphereOpticalDepth(float r, float h, float s, float out[3]);
