/*
 * Keeps a binary tree of tiles in one flat vector, where nodes name each other by index. Split and
 * DockWindow shape the tree, Layout then writes a rectangle into each node from the root down, and
 * GetWindowRect and ApplyNextWindow only read those rectangles. A change to the tree therefore
 * shows up in the tiles after the next Layout. Nodes are only ever appended, so an index stays
 * valid until Reset.
 */
#include "ui/compat/TiledLayout.h"

#include <algorithm>
#include <cmath>

using namespace ImGuiCompat;

void TiledLayout::Reset()
{
	m_nodes.assign(1, Node());
}

std::pair<int, int> TiledLayout::Split(int node, ImGuiDir dir, float ratio, float minSize)
{
	if (node < 0 || node >= int(m_nodes.size()) || m_nodes[node].children[0] >= 0)
		return { -1, -1 };
	// Written as a negated range test so that a NaN ratio is refused too.
	if (!(ratio > 0.0f && ratio < 1.0f) || dir == ImGuiDir_None)
		return { -1, -1 };
	int a = int(m_nodes.size());
	int b = a + 1;
	m_nodes.emplace_back();
	m_nodes.emplace_back();
	// Taken only after both emplace_back calls, which may move the vector's storage and would
	// leave an earlier reference dangling.
	Node &n = m_nodes[node];
	n.children[0] = a;
	n.children[1] = b;
	n.dir = dir;
	n.ratio = ratio;
	n.minSize = std::isfinite(minSize) ? std::max(0.0f, minSize) : 0.0f;
	m_nodes[a].parent = node;
	m_nodes[b].parent = node;
	m_nodes[b].windows = std::move(n.windows);
	// The remainder inherits the flags along with the windows, while the new side node starts with
	// none.
	m_nodes[b].flags = n.flags;
	n.windows.clear();
	return { a, b };
}

void TiledLayout::SetNodeFlags(int node, int flags)
{
	if (node >= 0 && node < int(m_nodes.size()))
		m_nodes[node].flags = flags;
}

int TiledLayout::FindWindow(const std::string &title, size_t *slot) const
{
	for (size_t i = 0; i < m_nodes.size(); i++) {
		const auto &w = m_nodes[i].windows;
		auto it = std::find(w.begin(), w.end(), title);
		if (it != w.end()) {
			if (slot)
				*slot = size_t(it - w.begin());
			return int(i);
		}
	}
	return -1;
}

void TiledLayout::DockWindow(const std::string &title, int node)
{
	if (node < 0 || node >= int(m_nodes.size()) || m_nodes[node].children[0] >= 0)
		return;
	size_t slot;
	int old = FindWindow(title, &slot);
	if (old >= 0)
		m_nodes[old].windows.erase(m_nodes[old].windows.begin() + slot);
	// Docking a window again into its own leaf moves it to the last band.
	m_nodes[node].windows.push_back(title);
}

void TiledLayout::Layout(const ImVec2 &pos, const ImVec2 &size)
{
	LayoutNode(0, pos, size);
}

void TiledLayout::LayoutNode(int index, const ImVec2 &pos, const ImVec2 &size)
{
	Node &n = m_nodes[index];
	n.pos = pos;
	n.size = size;
	if (n.children[0] < 0)
		return;
	const bool horizontal = n.dir == ImGuiDir_Left || n.dir == ImGuiDir_Right;
	const float total = horizontal ? size.x : size.y;
	// Whole pixels, so neighbouring tiles meet without gaps or overlap.
	const float first = std::min(total, std::max(std::floor(total * n.ratio + 0.5f), std::floor(n.minSize)));
	// At ratio 0.25 and minSize 300, a total of 1000 gives 300 and 700; a total of 200 gives 200
	// and 0.
	const float second = total - first;
	ImVec2 posA = pos, posB = pos, sizeA = size, sizeB = size;
	if (horizontal) {
		sizeA.x = first;
		sizeB.x = second;
		if (n.dir == ImGuiDir_Left)
			posB.x = pos.x + first;
		else
			posA.x = pos.x + second;
	} else {
		sizeA.y = first;
		sizeB.y = second;
		if (n.dir == ImGuiDir_Up)
			posB.y = pos.y + first;
		else
			posA.y = pos.y + second;
	}
	int a = n.children[0], b = n.children[1];
	LayoutNode(a, posA, sizeA);
	LayoutNode(b, posB, sizeB);
}

bool TiledLayout::GetWindowRect(const std::string &title, ImVec2 *pos, ImVec2 *size) const
{
	size_t slot;
	int node = FindWindow(title, &slot);
	if (node < 0)
		return false;
	const Node &n = m_nodes[node];
	const float count = float(n.windows.size());
	// Each band's bottom uses the same formula as the next one's top, so rounding leaves no gaps:
	// three windows in a height of 100 get edges 0, 33, 67 and 100.
	const float top = std::floor(n.size.y * float(slot) / count + 0.5f);
	const float bottom = std::floor(n.size.y * float(slot + 1) / count + 0.5f);
	*pos = ImVec2(n.pos.x, n.pos.y + top);
	*size = ImVec2(n.size.x, bottom - top);
	return true;
}

ImGuiWindowFlags TiledLayout::ApplyNextWindow(const std::string &title) const
{
	ImVec2 pos, size;
	if (!GetWindowRect(title, &pos, &size))
		return 0;
	ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
	ImGui::SetNextWindowSize(size, ImGuiCond_Always);
	ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
		ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
	// The lookup cannot fail here, since GetWindowRect has just found the same title.
	if (m_nodes[FindWindow(title, nullptr)].flags & Node_HideTitleBar)
		flags |= ImGuiWindowFlags_NoTitleBar;
	return flags;
}
