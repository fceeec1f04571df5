#pragma once
// A fixed tiling of a host rectangle that stands in for a dock space: a tree of nodes split at
// given ratios, each leaf holding windows by title. Every frame the owner lays the tree out over
// the host window and places each window on its tile before beginning it. Several windows in one
// leaf share it in equal horizontal bands, in the order they were docked.

#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

namespace ImGuiCompat {

	class TiledLayout {
	public:
		enum NodeFlags : int {
			Node_None = 0,
			Node_HideTitleBar = 1 << 0, // the node's windows are drawn without title bars
		};

		TiledLayout() { Reset(); }

		// Back to a single root node (0) holding no windows.
		void Reset();
		bool IsEmpty() const { return m_nodes.size() == 1 && m_nodes[0].windows.empty(); }

		// Splits a leaf: the new node on side dir takes ratio of it, but not less than minSize
		// pixels while the leaf has them, the remainder the rest and the leaf's windows. Returns
		// (node on side dir, remainder); (-1, -1) for a bad node or ratio.
		std::pair<int, int> Split(int node, ImGuiDir dir, float ratio, float minSize = 0.0f);
		void SetNodeFlags(int node, int flags);
		// Puts a window into a leaf, taking it out of any other.
		void DockWindow(const std::string &title, int node);

		// Computes every tile for the host rectangle.
		void Layout(const ImVec2 &pos, const ImVec2 &size);
		// The window's tile from the last Layout; false when the window is not docked.
		bool GetWindowRect(const std::string &title, ImVec2 *pos, ImVec2 *size) const;
		// Places the next window on its tile and returns the window flags that keep it there
		// (0 when the window is not docked, and nothing is placed).
		ImGuiWindowFlags ApplyNextWindow(const std::string &title) const;

	private:
		struct Node {
			int parent = -1;
			int children[2] = { -1, -1 };
			ImGuiDir dir = ImGuiDir_None; // side of children[0]
			float ratio = 0.5f; // share of children[0]
			float minSize = 0.0f; // of children[0], in pixels
			int flags = 0;
			std::vector<std::string> windows;
			ImVec2 pos, size;
		};

		void LayoutNode(int node, const ImVec2 &pos, const ImVec2 &size);
		int FindWindow(const std::string &title, size_t *slot) const;

		std::vector<Node> m_nodes;
	};

} // namespace ImGuiCompat
