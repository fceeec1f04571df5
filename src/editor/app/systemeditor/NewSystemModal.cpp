/*
 * Draws a sector picker, the list of that sector's systems and the details of the selected one.
 * The path the editor passed in is the only selection state: the widgets write to it and the list,
 * details and buttons read it back in the same frame. A choice leaves through one of the
 * callbacks, if set, and then closes the popup.
 */
#include "editor/app/systemeditor/NewSystemModal.h"

#include "editor/EditorDraw.h"
#include "editor/EditorFonts.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"

#include <fmt/format.h>

#include <utility>

using namespace Editor;

NewSystemModal::NewSystemModal(EditorApp *app, RefCountedPtr<Galaxy> galaxy, SystemPath *path, Callbacks callbacks) :
	Modal(app, "New System from Galaxy", true), m_galaxy(std::move(galaxy)), m_path(path), m_callbacks(std::move(callbacks))
{
}

NewSystemModal::~NewSystemModal() = default;

void NewSystemModal::Draw()
{
	// The constraints apply to the next window begun, so they must precede the base call. Equal
	// minimum and maximum widths fix the width at half the viewport, while the height may vary
	// from a third to a half of it.
	const ImVec2 size = ImGui::GetMainViewport()->Size;
	ImGui::SetNextWindowSizeConstraints(ImVec2(size.x * 0.5f, size.y * 0.333f), ImVec2(size.x * 0.5f, size.y * 0.5f));
	Modal::Draw();
}

void NewSystemModal::DrawContents()
{
	bool changed = false;
	Draw::BeginLayoutHorizontal("Sector", 3, ImGui::GetFontSize());
	changed |= ImGui::InputInt("X", &m_path->sectorX, 1, 0);
	changed |= ImGui::InputInt("Y", &m_path->sectorY, 1, 0);
	changed |= ImGui::InputInt("Z", &m_path->sectorZ, 1, 0);
	// An index only has meaning within its own sector, so moving to another sector selects the
	// first system again.
	if (changed)
		m_path->systemIndex = 0;
	Draw::EndLayoutHorizontal();
	ImGui::Separator();

	// Looked up after the inputs, so the list already belongs to the sector just entered. The
	// local pointer holds the sector while the reference to its systems is in use.
	RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(*m_path);
	std::vector<Sector::System> &systems = sector->m_systems;

	ImGui::BeginGroup();
	// The list leaves one row of height below it for the two buttons.
	ImGui::BeginChild("Systems", ImVec2(ImGui::GetContentRegionAvail().x * 0.33f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing()));
	// An empty list would leave the user guessing whether anything is still to come.
	if (systems.empty())
		ImGui::TextWrapped("No systems in this sector: \"New System\" makes the first one.");
	for (const Sector::System &system : systems) {
		const std::string label = fmt::format("{} ({}x{})", system.name, "\xef\x80\xa3", system.numStars);
		if (ImGui::Selectable(label.c_str(), system.idx == m_path->systemIndex, ImGuiSelectableFlags_AllowDoubleClick)) {
			m_path->systemIndex = system.idx;
			// The first click of the pair has already selected the row; the second loads it as the
			// "Edit Selected" button would.
			if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
				if (m_callbacks.loadSystemFromGalaxy)
					m_callbacks.loadSystemFromGalaxy(SystemPath(m_path->sectorX, m_path->sectorY, m_path->sectorZ, system.idx));
				ImGui::CloseCurrentPopup();
			}
		}
	}
	ImGui::EndChild();

	// The list's size serves as the new index: with systems 0, 1 and 2 present the new one gets 3.
	if (ImGui::Button("New System")) {
		if (m_callbacks.newSystem)
			m_callbacks.newSystem(SystemPath(m_path->sectorX, m_path->sectorY, m_path->sectorZ, uint32_t(systems.size())));
		ImGui::CloseCurrentPopup();
	}
	if (ImGui::IsItemHovered())
		ImGui::SetTooltip("Create a new empty system in this sector.");
	ImGui::SameLine();
	if (ImGui::Button("Edit Selected")) {
		if (m_callbacks.loadSystemFromGalaxy)
			m_callbacks.loadSystemFromGalaxy(SystemPath(m_path->sectorX, m_path->sectorY, m_path->sectorZ, m_path->systemIndex));
		ImGui::CloseCurrentPopup();
	}
	if (ImGui::IsItemHovered())
		ImGui::SetTooltip("Load the selected system as a template.");
	ImGui::EndGroup();

	ImGui::SameLine();
	ImGui::BeginGroup();
	// Guards the lookup below; an empty sector, or an index past the end, shows no details.
	if (m_path->systemIndex < systems.size()) {
		// The faction is assigned on first look, as the sector view would.
		Sector::System &system = systems[m_path->systemIndex];
		ImGui::PushFont(GetFont("orvalline", 16));
		ImGui::AlignTextToFramePadding();
		ImGui::TextUnformatted(system.name.c_str());
		ImGui::PopFont();
		ImGui::Spacing();
		const float valueX = ImGui::CalcItemWidth();
		auto row = [&](const char *label, const std::string &value) {
			ImGui::TextUnformatted(label);
			ImGui::SameLine(valueX);
			ImGui::TextUnformatted(value.c_str());
		};
		row("Is Custom:", system.customSystem ? "yes" : "no");
		row("Is Explored:", system.explored == StarSystem::eEXPLORED_AT_START ? "yes" : "no");
		// This writes to the cached sector's own entry, as system is a reference, so a faction
		// once found is not assigned again in later frames.
		if (!system.faction)
			system.AssignFaction();
		row("Faction:", system.faction ? system.faction->name : "<none>");
		ImGui::TextUnformatted("Other Names:");
		ImGui::SameLine(valueX);
		ImGui::BeginGroup();
		for (const std::string &name : system.otherNames)
			ImGui::TextUnformatted(name.c_str());
		ImGui::EndGroup();
	}
	ImGui::EndGroup();
}
