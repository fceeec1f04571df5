/*
 * Edits a star system in place for the editor: its body list and tree, its star list, and the
 * panes for its name and properties. Two orders must agree, the flat list m_bodies and the
 * parent-child tree, and the body index links them; the reorder methods rebuild one from the
 * other. The panes let ImGui widgets write straight into the system or the CustomSystemInfo, and
 * record each edit as a step in the undo system.
 */
#include "editor/app/systemeditor/StarSystemEditorAPI.h"

#include "core/Log.h"
#include "core/Random.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/app/systemeditor/CustomSystemInfo.h"
#include "editor/EditorDraw.h"
#include "editor/app/systemeditor/SystemEditorUndo.h"
#include "editor/app/systemeditor/UndoSystemPathStep.h"
#include "editor/UndoValueEdit.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/NameGenerator.h"
#include "ui/compat/ImGuiCompat.h"
#include "editor/UndoStepTypes.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystemGenerator.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <vector>

namespace {

	// Pre-order walk of the tree below root.
	template <typename Fn>
	void WalkPreOrder(SystemBody *root, Fn &&fn)
	{
		// A system without a root body is treated as an empty tree.
		if (!root)
			return;
		std::vector<SystemBody *> stack { root };
		while (!stack.empty()) {
			SystemBody *body = stack.back();
			stack.pop_back();
			fn(body);
			// The children are read after fn has run, so fn may reorder them. They are pushed in
			// reverse because the stack pops the last one first: for children A and B, B is pushed
			// before A, and A's whole subtree is visited before B.
			const std::vector<SystemBody *> &children = body->GetChildren();
			for (auto it = children.rbegin(); it != children.rend(); ++it)
				stack.push_back(*it);
		}
	}

	bool LessIndex(const SystemBody *a, const SystemBody *b)
	{
		return a->GetPath().bodyIndex < b->GetPath().bodyIndex;
	}
} // namespace

// Clearing m_cache makes a second call do nothing.
void StarSystem::EditorAPI::RemoveFromCache(StarSystem *system)
{
	if (system->m_cache) {
		system->m_cache->RemoveFromLiveMap(system->m_path, system);
		system->m_cache = nullptr;
	}
}

SystemBody *StarSystem::EditorAPI::NewBody(StarSystem *system)
{
	return static_cast<StarSystem::GeneratorAPI *>(system)->NewBody();
}

SystemBody *StarSystem::EditorAPI::NewBodyAround(StarSystem *system, Random &random, SystemBody *parent, size_t index)
{
	return StarSystemGenerator::NewBodyAround(*static_cast<StarSystem::GeneratorAPI *>(system), parent, index, random);
}

// Changes only the flat list; the parent's child list and the body indices are left to the caller.
// An index past the end appends, so 99 in a list of five inserts at 5.
void StarSystem::EditorAPI::AddBody(StarSystem *system, SystemBody *body, size_t index)
{
	std::vector<RefCountedPtr<SystemBody>> &bodies = system->m_bodies;
	if (index > bodies.size())
		index = bodies.size();
	bodies.insert(bodies.begin() + index, RefCountedPtr<SystemBody>(body));
}

// Drops the list's reference and leaves the tree alone. A caller that goes on using the body needs
// a reference of its own. A body not in the list is ignored.
void StarSystem::EditorAPI::RemoveBody(StarSystem *system, SystemBody *body)
{
	std::vector<RefCountedPtr<SystemBody>> &bodies = system->m_bodies;
	auto it = std::find_if(bodies.begin(), bodies.end(), [body](const RefCountedPtr<SystemBody> &b) { return b.Get() == body; });
	if (it != bodies.end())
		bodies.erase(it);
}

// Here the tree decides. Bodies are numbered in pre-order and the flat list is sorted to match: a
// root with children A and B, where A has a child A1, gives root 0, A 1, A1 2, B 3.
void StarSystem::EditorAPI::ReorderBodyIndex(StarSystem *system)
{
	uint32_t next = 0;
	WalkPreOrder(system->GetRootBody(), [&](SystemBody *body) { SystemBody::EditorAPI::SetBodyIndex(body, next++); });
	std::stable_sort(system->m_bodies.begin(), system->m_bodies.end(),
		[](const RefCountedPtr<SystemBody> &a, const RefCountedPtr<SystemBody> &b) { return LessIndex(a.Get(), b.Get()); });
}

// The reverse of ReorderBodyIndex: the indices are taken as given, and both the child lists and
// the flat list are sorted by them.
void StarSystem::EditorAPI::ReorderBodyHierarchy(StarSystem *system)
{
	WalkPreOrder(system->GetRootBody(), [](SystemBody *body) {
		std::vector<SystemBody *> &children = body->GetChildrenForEdit();
		std::stable_sort(children.begin(), children.end(), LessIndex);
	});
	std::stable_sort(system->m_bodies.begin(), system->m_bodies.end(),
		[](const RefCountedPtr<SystemBody> &a, const RefCountedPtr<SystemBody> &b) { return LessIndex(a.Get(), b.Get()); });
}

// Sorts siblings by semi-major axis, renumbers in pre-order and sorts the flat list. Axes of 5, 1
// and 3 become 1, 3 and 5, and equal ones keep their order. It opens no undo entry itself, leaving
// that to the caller.
void StarSystem::EditorAPI::SortBodyHierarchy(StarSystem *system, Editor::UndoSystem *undo)
{
	using namespace Editor;
	// This step and its counterpart at the end bracket the index steps recorded during the walk.
	undo->AddStep<SystemEditorUndo::SortStarSystemBodies>(system, false);
	uint32_t counter = 0;
	WalkPreOrder(system->GetRootBody(), [&](SystemBody *body) {
		// The walk reads the children after this visit, so sorting them here orders the walk too.
		std::vector<SystemBody *> &children = body->GetChildrenForEdit();
		std::stable_sort(children.begin(), children.end(),
			[](const SystemBody *a, const SystemBody *b) { return a->semiMajorAxis < b->semiMajorAxis; });
		// Each child's index is recorded while its parent is visited, before the child's own visit
		// overwrites it.
		for (SystemBody *child : children)
			undo->AddStep<UndoSingleValueStep<uint32_t>>(&SystemBody::EditorAPI::GetPathForEdit(child).bodyIndex);
		SystemBody::EditorAPI::SetBodyIndex(body, counter++);
	});
	std::stable_sort(system->m_bodies.begin(), system->m_bodies.end(),
		[](const RefCountedPtr<SystemBody> &a, const RefCountedPtr<SystemBody> &b) { return LessIndex(a.Get(), b.Get()); });
	undo->AddStep<SystemEditorUndo::SortStarSystemBodies>(system, true);
}

// Stars are listed in pre-order, and m_numStars always ends up equal to the length of the list.
// Call it again after the tree or a body's type changes.
void StarSystem::EditorAPI::RebuildStarList(StarSystem *system)
{
	system->m_stars.clear();
	system->m_numStars = 0;
	WalkPreOrder(system->GetRootBody(), [&](SystemBody *body) {
		if (body->GetSuperType() == SystemBodyType::SUPERTYPE_STAR) {
			system->m_stars.push_back(body);
			++system->m_numStars;
		}
	});
}

// ---- panes

namespace {
	// Five text lines plus the padding above and below: a line height of 17 and a padding of 8
	// give 85 + 16 = 101.
	float MultilineHeight()
	{
		return ImGui::GetTextLineHeightWithSpacing() * 5.0f + ImGui::GetStyle().WindowPadding.y * 2.0f;
	}
} // namespace

void StarSystem::EditorAPI::EditName(StarSystem *system, Random &random, Editor::UndoSystem *undo)
{
	using namespace Editor;
	// The widgets below overwrite the name directly, so the value from before this frame's edit is
	// copied first.
	const std::string before = system->m_name;
	// After EndGroup ImGui treats the button and the field as one item, so a rolled name and a
	// typed one share the undo check below.
	ImGui::BeginGroup();
	if (ImGui::Button("\xef\x83\x87"))
		system->m_name = NameGenerator::GetName(random);
	ImGui::SameLine();
	ImGui::SetNextItemWidth(-1.0f);
	ImGui::InputText("##Name", &system->m_name);
	ImGui::EndGroup();
	if (Draw::UndoHelper("Edit System Name", undo)) {
		std::string now = system->m_name;
		// The old name goes back into the field before the step is built, and the new one is
		// handed to the step separately.
		system->m_name = before;
		undo->AddStep<UndoSingleValueStep<std::string>>(&system->m_name, now);
	}

	std::vector<std::string> &names = system->m_otherNames;
	ImGui::AlignTextToFramePadding();
	ImGui::TextUnformatted("Other Names");
	ImGui::SameLine(ImGui::GetContentRegionMax().x - ImGui::GetFrameHeight());
	if (ImGui::Button("+", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()))) {
		undo->BeginEntry("Add System Other Name");
		// The step itself makes the change: Swap performs the insertion at the end, and nothing
		// else here touches the vector. Removal below works the same way.
		undo->AddStep<UndoVectorStep<std::vector<std::string>>>(&names, names.size(), true)->Swap();
		undo->EndEntry();
	}
	if (!names.empty()) {
		// The box grows up to four rows and then scrolls, so seven names still take the height of
		// four.
		const float rows = float(std::min<size_t>(names.size(), 4));
		const float height = rows * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2.0f;
		ImGui::BeginChild("##Other Names", ImVec2(0, height), true);
		// The largest size_t means no row was chosen. The removal waits until the loop is over, so
		// the indices do not shift while rows are being drawn.
		size_t remove = size_t(-1);
		for (size_t i = 0; i < names.size(); i++) {
			// The rows share the same labels, so the row number keeps their ImGui ids apart.
			ImGui::PushID(int(i));
			if (ImGui::Button("-"))
				remove = i;
			ImGui::SameLine();
			ImGui::SetNextItemWidth(-1.0f);
			const std::string old = names[i];
			ImGui::InputText("##name", &names[i]);
			if (Draw::UndoHelper("Edit System Other Name", undo)) {
				std::string now = names[i];
				// This step is given no new value, so the element must hold the old name while the
				// step is built and get the new one back afterwards.
				names[i] = old;
				undo->AddStep<UndoVectorSingleValueStep<std::vector<std::string>>>(&names, i);
				names[i] = now;
			}
			ImGui::PopID();
		}
		ImGui::EndChild();
		if (remove != size_t(-1)) {
			undo->BeginEntry("Remove System Other Name");
			undo->AddStep<UndoVectorStep<std::vector<std::string>>>(&names, remove, false)->Swap();
			undo->EndEntry();
		}
	}

	ImGuiCompat::SeparatorText("Short Description");
	ImGui::SetNextItemWidth(-1.0f);
	UndoValueEdit("Edit System Short Description", undo, &system->m_shortDesc,
		[&] { return ImGui::InputText("##Short Description", &system->m_shortDesc); });
	ImGuiCompat::SeparatorText("Long Description");
	UndoValueEdit("Edit System Long Description", undo, &system->m_longDesc, [&] {
		return ImGui::InputTextMultiline("##Long Description", &system->m_longDesc, ImVec2(-1.0f, MultilineHeight()));
	});
}

// Info holds what the system object lacks, so steps point into both objects. The random flags only
// disable the matching widgets; the stored faction and lawlessness stay as they were.
void StarSystem::EditorAPI::EditProperties(StarSystem *system, Editor::CustomSystemInfo &info, FactionsDatabase *factions,
	Editor::UndoSystem *undo)
{
	using namespace Editor;
	ImGuiCompat::SeparatorText("Generation Parameters");
	UndoValueEdit("Edit Seed", undo, &system->m_seed, [&] {
		const uint32_t step = 1, fast = 100;
		return ImGui::InputScalar("Seed", ImGuiDataType_U32, &system->m_seed, &step, &fast);
	});

	static const char *const exploredNames[] = { "Randomly Generated", "Explored at Start", "Unexplored" };
	// Keeps the lookup in exploredNames within its three entries; a stored value of 7 would show
	// as "Unexplored".
	const int explored = std::clamp(int(info.explored), 0, 2);
	if (Draw::BeginUndoCombo("Edit System Exploration State", "Explored State", exploredNames[explored], undo)) {
		// Recorded only in the frame the popup opens, before a choice can overwrite the value;
		// without the condition every frame with the list open would add a step.
		if (ImGui::IsWindowAppearing())
			undo->AddStep<UndoSingleValueStep<CustomSystemInfo::ExplorationState>>(&info.explored);
		for (int i = 0; i < 3; i++)
			if (ImGui::Selectable(exploredNames[i], i == explored))
				info.explored = CustomSystemInfo::ExplorationState(i);
		ImGui::EndCombo();
	}

	// The whole path (system index too) is the value of the step.
	UndoValueEdit("Edit System Sector", undo, &system->m_path, [&] {
		// The group makes the three fields one item for the undo check, and the result is true if
		// any of them changed.
		ImGui::BeginGroup();
		bool changed = false;
		Draw::BeginLayoutHorizontal("Sector Path", 3, ImGui::GetFontSize());
		changed |= ImGui::InputInt("X", &system->m_path.sectorX, 0, 0);
		changed |= ImGui::InputInt("Y", &system->m_path.sectorY, 0, 0);
		changed |= ImGui::InputInt("Z", &system->m_path.sectorZ, 0, 0);
		Draw::EndLayoutHorizontal();
		ImGui::EndGroup();
		return changed;
	});

	ImGui::AlignTextToFramePadding();
	ImGui::TextUnformatted("Override Generated System");
	ImGui::SameLine();
	UndoValueEdit("Edit System Override", undo, &info.overrideRandom,
		[&] { return ImGui::Checkbox("##Override Random", &info.overrideRandom); });
	// The system index can be edited only while the override is ticked.
	ImGui::BeginDisabled(!info.overrideRandom);
	UndoValueEdit("Edit System Index", undo, &system->m_path.systemIndex, [&] {
		return ImGui::InputScalar("System Index", ImGuiDataType_U32, &system->m_path.systemIndex);
	});
	ImGui::EndDisabled();

	// AlwaysClamp also holds values typed into a slider within 0 to 8 light years.
	UndoValueEdit("Edit System Position", undo, &system->m_pos, [&] {
		ImGui::BeginGroup();
		bool changed = false;
		Draw::BeginLayoutHorizontal("Position in Sector", 3, ImGui::GetFontSize());
		changed |= ImGui::SliderFloat("X", &system->m_pos.x, 0.0f, 8.0f, "%.3f ly", ImGuiSliderFlags_AlwaysClamp);
		changed |= ImGui::SliderFloat("Y", &system->m_pos.y, 0.0f, 8.0f, "%.3f ly", ImGuiSliderFlags_AlwaysClamp);
		changed |= ImGui::SliderFloat("Z", &system->m_pos.z, 0.0f, 8.0f, "%.3f ly", ImGuiSliderFlags_AlwaysClamp);
		Draw::EndLayoutHorizontal();
		ImGui::EndGroup();
		return changed;
	});

	ImGuiCompat::SeparatorText("Legal Parameters");
	// The cast needs the government enum to be as wide as an int, since the combo writes through
	// the pointer.
	Draw::UndoEnumCombo("Edit System Government", "Government", "PolitGovType", reinterpret_cast<int *>(&system->m_polit), 16, undo);

	UndoValueEdit("Edit Faction", undo, &info.randomFaction, [&] { return ImGui::Checkbox("Random Faction", &info.randomFaction); });
	ImGui::BeginDisabled(info.randomFaction);
	if (Draw::BeginUndoCombo("Edit Faction", "Faction", info.faction.c_str(), undo)) {
		if (ImGui::IsWindowAppearing())
			undo->AddStep<UndoSingleValueStep<std::string>>(&info.faction);
		// Without a faction database the list is empty. The choice is stored and compared by name,
		// not by position.
		for (size_t i = 0; factions && i < factions->GetNumFactions(); i++) {
			const Faction *faction = factions->GetFaction(i);
			if (ImGui::Selectable(faction->name.c_str(), faction->name == info.faction))
				info.faction = faction->name;
		}
		ImGui::EndCombo();
	}
	ImGui::EndDisabled();

	UndoValueEdit("Edit Lawlessness", undo, &info.randomLawlessness,
		[&] { return ImGui::Checkbox("Random Lawlessness", &info.randomLawlessness); });
	ImGui::BeginDisabled(info.randomLawlessness);
	// Lawlessness is a fixed-point value limited to 0 to 1, and can be edited only when it is not
	// left to chance.
	UndoValueEdit("Edit System Lawlessness", undo, &system->m_lawlessness, [&] {
		return Draw::SliderFixed("Lawlessness", &system->m_lawlessness, "%.4f", ImGuiSliderFlags_AlwaysClamp, 0.0, 1.0);
	});
	ImGui::EndDisabled();

	ImGuiCompat::SeparatorText("Author Comments");
	UndoValueEdit("Edit Comments", undo, &info.comment, [&] {
		return ImGui::InputTextMultiline("##Comment", &info.comment, ImVec2(-1.0f, MultilineHeight()));
	});
}
