/*
 * Draws one frame of the centred loading text, then polls the application's start-up task sets and
 * asks for the end of the phase. Nothing here waits: each Update only tries the sets, so the
 * window keeps drawing while they run.
 */
#include "editor/app/LoadingPhase.h"

#include "core/TaskGraph.h"
#include "editor/app/EditorApp.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Editor {

	float LoadingPhase::TextAlpha(double t)
	{
		return std::clamp(std::cos(float(4.0 * t)), 0.0f, 1.0f);
	}

	void LoadingPhase::Update(float deltaTime)
	{
		const ImVec2 viewport = ImGui::GetMainViewport()->Size;
		const char *text = "Loading...";
		const ImVec2 textSize = ImGui::CalcTextSize(text);

		ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
		ImGui::SetNextWindowSize(viewport, ImGuiCond_Always);
		ImGui::SetNextWindowBgAlpha(0.0f);
		const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
			ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
			ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
		ImGui::Begin("##fullscreen", nullptr, flags);
		const double t = m_app->GetTotalTime();
		ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, TextAlpha(t)));
		ImGui::SetCursorScreenPos(ImVec2((viewport.x - textSize.x) * 0.5f, (viewport.y - textSize.y) * 0.5f));
		ImGui::TextUnformatted(text);
		ImGui::PopStyleColor();
		ImGui::End();

		TaskGraph *graph = m_app->GetTaskGraph();
		std::vector<TaskSet *> &sets = m_app->GetStartupTaskSets();
		// The list is the application's own, taken by reference, so a finished set leaves it for
		// good. erase returns the next element, which is why only the other branch steps on.
		for (auto it = sets.begin(); it != sets.end();) {
			if (graph->TryCompleteTaskSet(*it))
				it = sets.erase(it);
			else
				++it;
		}
		// Tested after the loop, so the phase can end on the frame that finishes the last set.
		if (sets.empty() && t >= m_minRunTime)
			RequestEndLifecycle();
	}

} // namespace Editor
