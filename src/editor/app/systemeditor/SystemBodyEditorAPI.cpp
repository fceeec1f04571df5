/*
 * Edits a single body of a star system: its link in the body tree, its default name and the values
 * shown for it in the properties window. EditProperties is the entry point each frame; it branches
 * to the starport pane or goes on through the physical, orbital, surface and economic fields. The
 * widgets write straight into the body's fields, and edits that feed derived values hand the undo
 * system a closure that recomputes them from whatever the fields then hold. The tree functions
 * change only parent and child links, so the system's body list and numbering are left to the
 * caller.
 */
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"

#include "core/Random.h"
#include "editor/EditorDraw.h"
#include "editor/UndoStepTypes.h"
#include "editor/UndoValueEdit.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystem.h"
#include "galaxy/StarSystemGenerator.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/compat/ImGuiCompat.h"

#include <algorithm>
#include <cmath>

using Editor::UndoSystem;
namespace Draw = Editor::Draw;

namespace {
	// Stars and gravpoints hold their mass in solar masses, all other bodies in Earth masses.
	// UpdateBodyPhysics divides by this to add both kinds into one sum.
	constexpr double kEarthMassesPerSolarMass = 332998.0;

	// Relies on the order of the super types: everything declared before the rocky planets counts
	// as a star or gravpoint, so a new super type must go on the proper side of that boundary.
	bool IsStarOrGravpoint(const SystemBody *body)
	{
		return body->GetSuperType() < SystemBodyType::SUPERTYPE_ROCKY_PLANET;
	}

	// A collapsible "Derived Values" section whose open state is the same for every body.
	bool DerivedValuesHeader(const char *section)
	{
		// Several sections show the same title, so the text after ### carries a hash of the
		// section's name. ImGui takes the label's id from that part alone, which keeps the headers
		// of one body from clashing.
		const ImGuiID id = ImHashStr(section, 0, 0x9E3779B9u);
		const bool open = ImGui::CollapsingHeader(fmt::format("Derived Values###{:x}", id).c_str());
		return open;
	}
} // namespace

// The child must already be out of any former parent's list, because only the new parent is
// touched here. Otherwise two lists would hold the same body.
void SystemBody::EditorAPI::AddChild(SystemBody *parent, SystemBody *child, size_t index)
{
	std::vector<SystemBody *> &children = parent->m_children;
	// The default of size_t(-1) is larger than any size and so ends up here as an append. With 3
	// children, an index of 7 also becomes 3.
	if (index > children.size())
		index = children.size();
	children.insert(children.begin() + index, child);
	child->m_parent = parent;
}

// Unlinks without destroying: the caller gets the body back and can link it elsewhere with
// AddChild. The body's own children stay attached to it.
SystemBody *SystemBody::EditorAPI::RemoveChild(SystemBody *parent, size_t index)
{
	std::vector<SystemBody *> &children = parent->m_children;
	if (children.empty())
		return nullptr;
	if (index == size_t(-1))
		index = children.size() - 1;
	// Unlike in AddChild, an index past the end is refused rather than clamped, so a wrong index
	// cannot take out some other child.
	if (index >= children.size())
		return nullptr;
	SystemBody *child = children[index];
	children.erase(children.begin() + index);
	// Without a parent the body is the top of its own subtree, so walks up through GetParent from
	// it or its descendants end here and no longer reach the system's root.
	child->m_parent = nullptr;
	return child;
}

// A linear search by pointer. A caller that adds 1 to get the place after the body must make sure
// there is a parent first, since size_t(-1) + 1 wraps to 0.
size_t SystemBody::EditorAPI::GetIndexInParent(const SystemBody *body)
{
	const SystemBody *parent = body->GetParent();
	if (!parent)
		return size_t(-1);
	const std::vector<SystemBody *> &children = parent->GetChildren();
	auto it = std::find(children.begin(), children.end(), body);
	return it == children.end() ? size_t(-1) : size_t(it - children.begin());
}

// Climbs from body towards the root, so the cost is the depth of the tree and not its size. A null
// body or a null ancestor gives false.
bool SystemBody::EditorAPI::IsSelfOrDescendant(const SystemBody *body, const SystemBody *ancestor)
{
	for (; body; body = body->GetParent())
		if (body == ancestor)
			return true;
	return false;
}

// The result depends on the parent's current name and on the order of the siblings, so parents
// have to be named before their children, and a later move or rename does not update it. No undo
// step is recorded here; EditName does that for its button.
void SystemBody::EditorAPI::GenerateDefaultName(SystemBody *body)
{
	SystemBody *parent = body->GetParent();
	if (!parent) {
		// The root is named after the system. A root that belongs to no system keeps the name it
		// has.
		if (body->GetStarSystem())
			body->name = body->GetStarSystem()->GetName();
		return;
	}
	if (body->GetSuperType() == SUPERTYPE_STARPORT) {
		// Seeding from the body's own seed makes the name repeatable: the same starport gets the
		// same letters and number each time.
		const uint32_t seeds[2] = { body->seed, UNIVERSE_SEED };
		Random rng(seeds, 2);
		// Each draw is a statement of its own, which fixes the order they leave the generator in.
		// Draws of 28, 10 and 20042 give C, K and 42, so a surface port is called "Port CK-0042".
		const char a = char('A' + rng.Int32() % 26);
		const char b = char('A' + rng.Int32() % 26);
		const uint32_t number = rng.Int32() % 10000;
		body->name = fmt::format("{} {}{}-{:04d}", body->type == TYPE_STARPORT_ORBITAL ? "Orbital" : "Port", a, b, number);
		return;
	}
	// Counts the siblings in front of the body without the starports, so adding a port does not
	// shift the letters of the planets. For planet, port, planet the last one gets i = 1.
	size_t i = 0;
	for (const SystemBody *sibling : parent->GetChildren()) {
		if (sibling == body)
			break;
		if (sibling->GetSuperType() != SUPERTYPE_STARPORT)
			++i;
	}
	if (IsStarOrGravpoint(parent)) {
		// One letter covers i from 0 (a) to 25 (z). Beyond that come two: i = 30 gives 30 / 26 = 1
		// and 30 % 26 = 4, hence "be".
		if (i < 26)
			body->name = fmt::format("{} {}", parent->name, char('a' + i));
		else
			body->name = fmt::format("{} {}{}", parent->name, char('a' + i / 26), char('a' + i % 26));
	} else {
		// Around a planet the satellites are numbered from 1, so the first moon of "Foo b" is "Foo
		// b 1".
		body->name = fmt::format("{} {}", parent->name, i + 1);
	}
}

// Recomputes this body's atmosphere, then the mass of each gravpoint directly above it. The walk
// ends at the first ancestor of another type, whose mass is a value of its own and not a sum.
void SystemBody::EditorAPI::UpdateBodyPhysics(SystemBody *body)
{
	body->SetAtmFromParameters();
	// Goes from the inside out, so an outer gravpoint adds up inner ones that already have their
	// new mass.
	for (SystemBody *up = body->GetParent(); up && up->type == TYPE_GRAVPOINT; up = up->GetParent()) {
		fixed sum;
		for (const SystemBody *child : up->GetChildren()) {
			// Brings Earth masses to solar masses: a planet of 332998 adds 1 to the sum, the same
			// as a star of mass 1.
			if (child->GetSuperType() >= SUPERTYPE_ROCKY_PLANET)
				sum += child->mass / int64_t(kEarthMassesPerSolarMass);
			else
				sum += child->mass;
		}
		up->mass = sum;
	}
}

// ---- panes

void SystemBody::EditorAPI::EditName(SystemBody *body, Random &random, LuaNameGen *nameGen, UndoSystem *undo)
{
	// One draw per frame whether or not the button is used, so each press names differently.
	const uint32_t nameSeed = random.Int32();
	const std::string before = body->name;
	// The group turns the text field and both buttons into one item, so the undo check after
	// EndGroup can see a button press as well as typing.
	ImGui::BeginGroup();
	ImGui::InputText("Name", &body->name);
	if (ImGui::Button("\xef\x81\x9f Default Name"))
		GenerateDefaultName(body);
	ImGui::SameLine();
	// The button is tested first so that it is drawn even without a name generator; pressing it
	// then does nothing.
	if (ImGui::Button("\xef\x83\x87 Random Name") && nameGen) {
		Random r(nameSeed);
		body->name = nameGen->BodyName(body, r);
	}
	ImGui::EndGroup();
	// The old name is put back before the step is built. The step thus finds the old value in the
	// field and receives the new one as its argument.
	if (Draw::UndoHelper("Edit Name", undo)) {
		std::string now = body->name;
		body->name = before;
		undo->AddStep<Editor::UndoSingleValueStep<std::string>>(&body->name, now);
	}
}

// Draws the whole pane for one body and applies edits as it goes. The type comes first because it
// decides which of the later sections appear, and a change of type already counts for the rest of
// the same frame.
void SystemBody::EditorAPI::EditProperties(SystemBody *body, Random &random, UndoSystem *undo)
{
	// Captures just the body's pointer, so it works from the field values at the time it runs,
	// after an undo as well as after an edit. The body has to outlive the steps that hold it.
	auto physics = [body]() { UpdateBodyPhysics(body); };
	bool physicsChanged = false;

	// The combo works on an int, so the cast relies on the type's enum being exactly as wide as an
	// int.
	Draw::UndoEnumCombo("Edit Body Type", "Body Type", "BodyType", reinterpret_cast<int *>(&body->type), TYPE_MAX, undo);
	Editor::UndoValueEdit("Edit Seed", undo, &body->seed, [&] {
		return ImGui::InputScalar("Seed", ImGuiDataType_U32, &body->seed, nullptr, nullptr);
	});

	// Starports have a pane of their own and leave here, so no mass, radius or surface section
	// follows for them.
	if (body->GetSuperType() == SUPERTYPE_STARPORT) {
		EditStarportProperties(body, undo);
		return;
	}

	const bool starLike = IsStarOrGravpoint(body);
	// Brown dwarfs count as stars in the super type order but are let through here, so their stats
	// can be generated like those of a planet.
	if (!starLike || body->type == TYPE_BROWN_DWARF) {
		if (ImGui::Button("\xef\x83\x87 Body Stats")) {
			GenerateBodyStats(body, random, undo);
			physicsChanged = true;
		}
		if (ImGui::IsItemHovered())
			ImGui::SetTooltip("Generate body type, radius, temperature, and surface parameters using the same method "
							  "as procedural system generation.");
	}

	ImGuiCompat::SeparatorText("Body Parameters");
	// A gravpoint's mass is the sum made by UpdateBodyPhysics, so its fields are shown but locked.
	// The inner disabled block greys the computed values for other bodies too, and its end
	// restores this outer state.
	ImGui::BeginDisabled(body->type == TYPE_GRAVPOINT);
	// The |= evaluates its right side regardless of earlier edits. A || here would skip drawing
	// the remaining widgets in the frame of a change.
	physicsChanged |= Editor::UndoValueEditClosure("Edit Mass", undo, &body->mass, physics,
		[&] { return Draw::InputFixedMass("Mass", &body->mass, starLike); });
	physicsChanged |= Editor::UndoValueEditClosure("Edit Radius", undo, &body->radius, physics,
		[&] { return Draw::InputFixedRadius("Radius", &body->radius, starLike); });
	ImGui::BeginDisabled();
	// Converted from m/s² to multiples of standard gravity, so 9.80665 shows as 1 g. The inputs
	// need an address to work on, hence the local copies.
	double gravity = body->CalcSurfaceGravity() / 9.80665;
	ImGui::InputDouble("Surface Gravity", &gravity, 0, 0, "%.4f g");
	double density = body->CalcMeanDensity();
	ImGui::InputDouble("Mean Density", &density, 0, 0, "%.2f kg/m\xc2\xb3");
	ImGui::EndDisabled();
	if (body->GetSuperType() <= SUPERTYPE_GAS_GIANT && body->type != TYPE_PLANET_ASTEROID) {
		Editor::UndoValueEdit("Edit Aspect Ratio", undo, &body->aspectRatio, [&] {
			return Draw::SliderFixed("Aspect Ratio", &body->aspectRatio, "%.4f", ImGuiSliderFlags_AlwaysClamp, 0.0, 2.0);
		});
		Draw::HelpMarker("Ratio of body equatorial radius to polar radius, or \"bulge\" around axis of spin.");
	}
	physicsChanged |= Editor::UndoValueEditClosure("Edit Temperature", undo, &body->averageTemp, physics, [&] {
		return ImGui::InputInt("Temperature (K)", &body->averageTemp, 1, 10);
	});
	ImGui::EndDisabled();

	ImGui::Spacing();
	if (body->type != TYPE_GRAVPOINT || !body->GetChildren().empty()) {
		if (DerivedValuesHeader("Body Parameters")) {
			StarSystemGenerator::SatelliteShell shell;
			if (body->GetStarSystem())
				shell = StarSystemGenerator::SatelliteShellOf(*body->GetStarSystem(), body);
			fixed shellMin = shell.min, shellMax = shell.max;
			double shellDensity = shell.density.ToDouble();
			ImGui::BeginDisabled();
			Draw::InputFixedDistance("Satellite Shell Min", &shellMin);
			Draw::InputFixedDistance("Satellite Shell Max", &shellMax);
			ImGui::InputDouble("Shell Density Dist", &shellDensity, 0, 0, "%.6f");
			ImGui::EndDisabled();
		}
	}

	// The root orbits nothing, so it has no orbital section.
	if (body->GetParent())
		EditOrbitalParameters(body, undo);

	if (!starLike) {
		ImGuiCompat::SeparatorText("Surface Parameters");
		auto slider = [&](const char *entry, const char *label, fixed *field) {
			Editor::UndoValueEdit(entry, undo, field, [&] {
				return Draw::SliderFixed(label, field, "%.4f", ImGuiSliderFlags_AlwaysClamp, 0.0, 1.0);
			});
		};
		slider("Edit Metallicity", "Metallicity", &body->metallicity);
		slider("Edit Volcanicity", "Volcanicity", &body->volcanicity);
		// No clamp flag is passed here, unlike for the other surface sliders. The upper end is a
		// convenient dragging range, not a limit on a typed density.
		physicsChanged |= Editor::UndoValueEditClosure("Edit Atmosphere Density", undo, &body->atmosDensity, physics, [&] {
			return Draw::SliderFixed("Atm. Density", &body->atmosDensity, "%.3f kg/m\xc2\xb3", 0, 0.0,
				body->type == TYPE_PLANET_GAS_GIANT ? 2.0 : 1.225);
		});
		Draw::HelpMarker("Atmospheric density at the body's nominal surface.\nEarth has a density of 1.225kg/m\xc2\xb3 at "
						 "normal surface pressure and temperature.");
		slider("Edit Atmosphere Oxygen", "Atm. Oxygen", &body->atmosOxidizing);
		Draw::HelpMarker("Proportion of oxidizing elements in atmosphere, e.g. CO\xc2\xb2, O\xc2\xb2.\nOxidizing elements "
						 "are a hallmark of outdoor worlds and are needed for human life to survive.");
		slider("Edit Ocean Coverage", "Ocean Coverage", &body->volatileLiquid);
		slider("Edit Ice Coverage", "Ice Coverage", &body->volatileIces);
		slider("Edit Life", "Life", &body->life);
		Editor::UndoValueEdit("Edit Heightmap Path", undo, &body->heightMapFilename,
			[&] { return ImGui::InputText("HMap Path", &body->heightMapFilename); });
		Draw::HelpMarker("Path to a custom heightmap file for this body, relative to the game's data directory.");
		Editor::UndoValueEdit("Edit Heightmap Fractal", undo, &body->heightMapFractal, [&] {
			// SliderScalar takes its limits by address. The casts bind 0 and 1 to temporaries that
			// live until the call has returned.
			return ImGui::SliderScalar("HMap Fractal", ImGuiDataType_U32, &body->heightMapFractal,
				&(const uint32_t &)0u, &(const uint32_t &)1u, "%d", ImGuiSliderFlags_AlwaysClamp);
		});
		Draw::HelpMarker("Fractal type index for use with a custom heightmap file.");

		if (DerivedValuesHeader("Surface Parameters")) {
			if (physicsChanged)
				UpdateBodyPhysics(body);
			ImGui::BeginDisabled();
			double pressure = body->GetAtmSurfacePressure();
			ImGui::InputDouble("Surface Pressure", &pressure, 0, 0, "%.4f atm");
			double height = body->GetAtmRadius() / 1000.0;
			ImGui::InputDouble("Atmosphere Height", &height, 0, 0, "%.2f km");
			bool scoopable = body->IsScoopable();
			ImGui::Checkbox("Is Scoopable", &scoopable);
			ImGui::EndDisabled();
		}
		EditEconomicProperties(body, undo);
	} else if (physicsChanged) {
		UpdateBodyPhysics(body);
	}
}

// Edits the orbit's parameters, which take effect only once SetOrbitFromParameters has built the
// orbit object from them. That is why each field's undo step carries the same call and the
// function ends with it after a change.
void SystemBody::EditorAPI::EditOrbitalParameters(SystemBody *body, UndoSystem *undo)
{
	auto orbit = [body]() { body->SetOrbitFromParameters(); };
	bool changed = false;
	auto angle = [&](const char *entry, const char *label, fixed *field, double lo, double hi) {
		changed |= Editor::UndoValueEditClosure(entry, undo, field, orbit, [&] { return Draw::SliderAngle(label, field, lo, hi); });
	};

	ImGuiCompat::SeparatorText("Orbital Parameters");
	changed |= Editor::UndoValueEditClosure("Edit Semi-Major Axis", undo, &body->semiMajorAxis, orbit,
		[&] { return Draw::InputFixedDistance("Semi-Major Axis", &body->semiMajorAxis); });
	changed |= Editor::UndoValueEditClosure("Edit Eccentricity", undo, &body->eccentricity, orbit, [&] {
		return Draw::SliderFixed("Eccentricity", &body->eccentricity, "%.4f", ImGuiSliderFlags_AlwaysClamp, 0.0, 1.0);
	});
	angle("Edit Inclination", "Inclination", &body->inclination, 0.0, 180.0);
	angle("Edit Orbital Offset", "Orbital Offset", &body->orbitalOffset, -360.0, 360.0);
	Draw::HelpMarker("Longitude of Ascending Node");
	angle("Edit Argument of Periapsis", "Arg. of Periapsis", &body->argOfPeriapsis, -360.0, 360.0);
	Draw::HelpMarker("Argument of Periapsis\nRelative to Longitude of Ascending Node");
	angle("Edit Orbital Phase", "Orbital Phase", &body->orbitalPhase, -360.0, 360.0);
	Draw::HelpMarker("True Anomaly at Epoch\nRelative to Argument of Periapsis");

	if (DerivedValuesHeader("Orbital Parameters")) {
		ImGui::BeginDisabled();
		double peri = body->GetOrbMin().ToDouble(), apo = body->GetOrbMax().ToDouble();
		ImGui::InputDouble("Periapsis", &peri, 0, 0, "%0.6f AU");
		ImGui::InputDouble("Apoapsis", &apo, 0, 0, "%0.6f AU");
		const double period = body->GetOrbit().Period();
		double days = period / 86400.0;
		ImGui::InputDouble("Orbital Period", &days, 0, 0, "%.2f days");
		if (SystemBody *parent = body->GetParent()) {
			// Steps back from the start time by the part of a period that the starting phase
			// stands for, to reach phase zero, the periapsis. A phase of π/2 gives t0 = -0.25
			// periods; the apoapsis is half a period later, at 0.25.
			const double t0 = -(body->GetOrbit().GetOrbitalPhaseAtStart() / (2.0 * M_PI)) * period;
			double pe = body->GetOrbit().OrbitalVelocityAtTime(parent->GetMass(), t0).Length() / 1000.0;
			double ap = body->GetOrbit().OrbitalVelocityAtTime(parent->GetMass(), t0 + period * 0.5).Length() / 1000.0;
			ImGui::InputDouble("Orbital Vel. (AP)", &ap, 0, 0, "%.2f km/s");
			ImGui::InputDouble("Orbital Vel. (PE)", &pe, 0, 0, "%.2f km/s");
		}
		double escape = body->CalcEscapeVelocity() / 1000.0;
		ImGui::InputDouble("Escape Velocity", &escape, 0, 0, "%0.2f km/s");
		ImGui::EndDisabled();
	}

	ImGuiCompat::SeparatorText("Rotation Parameters");
	angle("Edit Axial Tilt", "Axial Tilt", &body->axialTilt, -360.0, 360.0);
	angle("Edit Rotational Phase at Start", "Rotation at Start", &body->rotationPhase, -360.0, 360.0);
	double periodDays = body->rotationPeriod.ToDouble();
	const fixed periodBefore = body->rotationPeriod;
	ImGui::InputDouble("Rotation Period", &periodDays, 1.0, 10.0, "%.3f days");
	// The number is edited in a copy and reaches the body only when the field is left, so a
	// half-typed period never gets into the orbit.
	if (ImGui::IsItemDeactivatedAfterEdit()) {
		body->rotationPeriod = fixed::FromDouble(periodDays);
		changed = true;
	}
	if (Draw::UndoHelper("Edit Rotation Period", undo))
		undo->AddStep<Editor::UndoClosure<decltype(orbit), fixed>>(&body->rotationPeriod, periodBefore, orbit);
	if (changed)
		body->SetOrbitFromParameters();
}

void SystemBody::EditorAPI::EditStarportProperties(SystemBody *body, UndoSystem *undo)
{
	if (body->type == TYPE_STARPORT_SURFACE) {
		auto orbit = [body]() { body->SetOrbitFromParameters(); };
		ImGuiCompat::SeparatorText("Surface Parameters");
		// A surface port has no orbit of its own to edit: its latitude is kept in inclination and
		// its longitude in orbitalOffset. The orbit must still be rebuilt after a change because
		// it is made from these same fields.
		bool changed = Editor::UndoValueEditClosure("Edit Latitude", undo, &body->inclination, orbit,
			[&] { return Draw::SliderAngle("Latitude", &body->inclination, -360.0, 360.0); });
		changed |= Editor::UndoValueEditClosure("Edit Longitude", undo, &body->orbitalOffset, orbit,
			[&] { return Draw::SliderAngle("Longitude", &body->orbitalOffset, -360.0, 360.0); });
		if (changed)
			body->SetOrbitFromParameters();
	} else {
		EditOrbitalParameters(body, undo);
	}
	EditEconomicProperties(body, undo);
	ImGuiCompat::SeparatorText("Misc. Properties");
	Editor::UndoValueEdit("Edit Station Model Name", undo, &body->spaceStationType,
		[&] { return ImGui::InputText("Model Name", &body->spaceStationType); });
	Draw::HelpMarker("Model name (without extension) to use for this starport.\nA random model is chosen if not specified.");
}

void SystemBody::EditorAPI::EditEconomicProperties(SystemBody *body, UndoSystem *undo)
{
	ImGuiCompat::SeparatorText("Economic Parameters");
	// Covers the whole pane, so the inputs below display the values without accepting edits.
	ImGui::BeginDisabled();
	ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.8f, 0.8f, 1.0f));
	ImGui::TextWrapped("These fields are currently overwritten when the system is loaded.");
	ImGui::PopStyleColor();
	ImGui::Spacing();
	auto input = [&](const char *entry, const char *label, fixed *field) {
		double value = field->ToDouble();
		const fixed before = *field;
		if (ImGui::InputDouble(label, &value, 0.01, 0.1, "%.4f"))
			*field = fixed::FromDouble(value);
		if (Draw::UndoHelper(entry, undo)) {
			fixed now = *field;
			*field = before;
			undo->AddStep<Editor::UndoSingleValueStep<fixed>>(field, now);
		}
	};
	input("Edit Population", "Population", &body->population);
	input("Edit Agricultural Activity", "Agricultural Activity", &body->agricultural);
	ImGui::EndDisabled();
}

// Lets the generator choose new stats, with the result undone as one entry. Each step is given
// only the field's address while the old value is still in it, so every step must be added before
// the generator runs. A field the generator writes that has no step here would keep its new value
// after an undo.
void SystemBody::EditorAPI::GenerateBodyStats(SystemBody *body, Random &random, UndoSystem *undo)
{
	using Editor::UndoSingleValueStep;
	undo->BeginEntry("Generate Body Parameters");
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->mass);
	undo->AddStep<UndoSingleValueStep<SystemBodyType::BodyType>>(&body->type);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->radius);
	undo->AddStep<UndoSingleValueStep<int32_t>>(&body->averageTemp);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->axialTilt);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->rotationPeriod);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->metallicity);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->volcanicity);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->atmosDensity);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->atmosOxidizing);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->volatileLiquid);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->volatileIces);
	undo->AddStep<UndoSingleValueStep<fixed>>(&body->life);
	StarSystemGenerator::PickPlanetType(body, random);
	undo->EndEntry();
}
