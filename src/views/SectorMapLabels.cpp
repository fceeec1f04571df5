// The sector map's labels: star names beside their stars in near detail and faction homeworlds in
// far detail, placed while the map draws its 3-D picture, then hit-tested, highlighted and drawn
// into one ImGui draw list whose commands carry each label's depth.

#include "views/SectorMap.h"

#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "input/InputManager.h"
#include "ui/Instance.h"
#include "ui/RendererBackend.h"

#include <SDL_mouse.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
	// Packs a Color into the 32-bit form that ImDrawList takes, alpha included, so a label fades
	// by the alpha of its own colour.
	ImU32 Col(const Color &c) { return IM_COL32(c.r, c.g, c.b, c.a); }

	// The UI's font, or ImGui's current one (the atlas's first before any frame).
	ImFont *FindFont(KxGui::Instance *ui, const std::string &name, int size)
	{
		// The font returned can be of another size than the one asked for, so the labels measure
		// with the font's own FontSize. Null is left only when the UI has no such font and ImGui
		// has either no context or an empty atlas.
		ImFont *font = ui ? ui->GetFont(name, size) : nullptr;
		if (!font && ImGui::GetCurrentContext()) {
			font = ImGui::GetFont();
			if (!font && ImGui::GetIO().Fonts->Fonts.Size > 0)
				font = ImGui::GetIO().Fonts->Fonts[0];
		}
		return font;
	}

	// A font size in pixels for the UI: a script's size is kept within what a font can be baked at.
	int FontPixels(int32_t size, float scale) { return int(std::clamp(float(size) * scale, 1.0f, 1024.0f)); }

	// The size of text in font at its own size, as ImGui::CalcTextSize gives it.
	ImVec2 TextSize(ImFont *font, const std::string &text)
	{
		if (!font)
			return ImVec2(0, 0);
		ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
		// Rounds the width up to a whole pixel: 41.2 becomes 42, while 41.0 stays 41. The height
		// is left as the font gives it.
		size.x = std::floor(size.x + 0.99999f);
		return size;
	}
} // namespace

void SectorMap::LabelParams::LoadFonts()
{
	KxGui::Instance *ui = owner ? owner->m_context.ui : nullptr;
	// Star names are drawn at many sizes, so their font is asked for at five times the script's
	// size and scaled when drawn. A size of 15 asks for 75 pixels, and a size of 300 would ask for
	// 1500 and is held at 1024. The small font of a size 13 is 10.4, cut to 10.
	bigFont = FindFont(ui, fontName, FontPixels(fontSize, 5.0f));
	font = FindFont(ui, fontName, FontPixels(fontSize, 1.0f));
	smallFont = FindFont(ui, fontName, FontPixels(fontSize, 0.8f));
}

// Works out everything that depends on depth once, when the label is placed, so that HitTest and
// Draw use the same numbers. Depth is negative in front of the viewer, and the further it lies
// below zero the larger the text.
SectorMap::StarLabel::StarLabel(LabelParams *params, vector2f position, float depth, Color c, const std::string &name,
	const SystemPath &path, float radius) :
	Label(params, position, depth, c),
	name(name),
	radius(radius),
	path(path)
{
	const float z = depth;
	const float a = params->bigFont ? params->bigFont->FontSize / 5.0f : 15.0f;
	// Size grows in proportion to depth, with -0.03 as the point of normal size. For a 75 pixel
	// big font, a is 15: depth -0.03 gives 15 pixels and depth -0.06 gives 30. The gap scales the
	// same way, so the spacing keeps its proportion to the text.
	textSize = a / -0.03f * z;
	textGap = params->gap / -0.03f * z;
	// Labels below -0.08 turn transparent as they grow, so that one very near the viewer does not
	// cover the rest: at -0.16 the ratio is 0.5 and alpha is 127.
	const int alpha = z > -0.08f ? 255 : std::max(0, int(-0.08f / z * 255.0f));
	// Labels above -0.03 are darkened towards black instead. At -0.0155 the factor is 0.0145 /
	// 0.029, or 0.5, and from -0.001 upwards it is 0. At -0.03 itself it is 1, so there is no jump
	// between the two cases.
	const float f = z < -0.03f ? 1.0f : std::max(0.0f, (-0.001f - z) / 0.029f);
	colour = Color(uint8_t(float(c.r) * f), uint8_t(float(c.g) * f), uint8_t(float(c.b) * f), uint8_t(std::min(alpha, 255)));
	textPos = vector2f(position.x + radius + 2.0f * textGap, position.y - textSize / 2.0f);
}

// Takes a point in the map's own coordinates. Apart from its answer, a hit leaves the text's box
// in the shared params->starRect, which Draw reads when this label is highlighted.
bool SectorMap::StarLabel::HitTest(vector2f m)
{
	const vector2f p = position;
	const float r = radius, ts = textSize, g = textGap;
	const vector2f t = textPos;
	// Rejects by the left, top and bottom edges first, because measuring the text below costs more
	// and most labels are nowhere near the mouse.
	if (p.x - r > m.x || std::min(t.y, p.y - r) > m.y || m.y > std::max(t.y + ts, p.y + r))
		return false;
	const ImVec2 size = TextSize(params->bigFont, name);
	// The text is measured at the big font's size and scaled to the drawn size: 300 by 75
	// measured, drawn at 15, is 60 wide. Without a font the height is 0, and the test avoids
	// dividing by it.
	const float right = size.y > 0.0f ? ts / size.y * size.x + t.x + g : t.x + g;
	if (m.x > right)
		return false;
	const float bigSize = params->bigFont ? params->bigFont->FontSize : 0.0f;
	const bool onStar = (m - p).LengthSqr() < r * r;
	const bool onText = t.x - g < m.x && m.x < right && t.y - g < m.y && m.y < t.y + g + bigSize;
	if (!onStar && !onText)
		return false;
	params->starRect = { t.x - g, t.y - g, right, t.y + ts + g };
	return true;
}

void SectorMap::StarLabel::Draw(ImDrawList *list, bool highlighted)
{
	// The disc and box go into the list before the text, since later shapes cover earlier ones.
	// The box is the one stored by the last successful HitTest, so highlighted may be true only
	// for the label that test hit.
	if (highlighted) {
		list->AddCircleFilled(ImVec2(position.x, position.y), radius + params->gap, Col(params->highlightColour));
		const std::array<float, 4> &rect = params->starRect;
		list->AddRectFilled(ImVec2(rect[0], rect[1]), ImVec2(rect[2], rect[3]), Col(params->shadeColour), params->gap);
	}
	if (params->bigFont)
		list->AddText(params->bigFont, textSize, ImVec2(textPos.x, textPos.y), Col(colour), name.c_str(),
			name.c_str() + name.size());
}

SectorMap::FactionLabel::FactionLabel(LabelParams *params, vector2f position, float depth, Color colour,
	const std::string &name, const std::string &factionName, const SystemPath &path) :
	Label(params, position, depth, colour),
	name(name),
	factionName(factionName),
	path(path)
{
	// The system's name sits above the centre line and the faction's name below it, each one gap
	// away. With a font size of 15 and a gap of 2, the upper text starts 17 above the centre and
	// the lower one 2 below.
	const float s = halfSize, gap = params->gap;
	textPos = vector2f(position.x + s + gap, position.y - float(params->fontSize) - gap);
	factionTextPos = vector2f(position.x + s + gap, position.y + gap);
}

bool SectorMap::FactionLabel::HitTest(vector2f m)
{
	const vector2f p = position;
	const float s = halfSize, g = params->gap;
	const vector2f t1 = textPos, t2 = factionTextPos;
	const float smallSize = params->smallFont ? params->smallFont->FontSize : 0.0f;
	if (p.x - s > m.x || std::min(t1.y - g, p.y - s) > m.y || m.y > std::max(g + 0.8f * smallSize + t2.y, p.y + s))
		return false;
	const ImVec2 s1 = TextSize(params->font, name);
	const ImVec2 s2 = TextSize(params->smallFont, factionName);
	const float right1 = t1.x + s1.x + g, right2 = t2.x + s2.x + g;
	if (m.x > std::max(right1, right2))
		return false;
	// The marker is a diamond, so the distance is the sum of the horizontal and vertical offsets.
	// Moving its slanted edges out by g takes g times the square root of 2: with s of 5 and g of
	// 2, d is about 7.83.
	const float d = s + g * 1.4142f;
	const bool hit = std::abs(m.x - p.x) + std::abs(m.y - p.y) < d ||
		(t1.x - g < m.x && m.x < right1 && t1.y - g < m.y && m.y < t1.y + s1.y + g) ||
		(t2.x - g < m.x && m.x < right2 && t2.y - g < m.y && m.y < t2.y + s2.y + g);
	if (!hit)
		return false;
	// Both boxes are shared by all faction labels through params and written only on a hit, so
	// they belong to the label that was hit last.
	params->factionRect1 = { t1.x - g, t1.y - g, right1, t1.y + s1.y + g };
	params->factionRect2 = { t2.x - g, t2.y - g, t2.x + s2.x + g, t2.y + s2.y + g };
	return true;
}

void SectorMap::FactionLabel::Draw(ImDrawList *list, bool highlighted)
{
	const vector2f p = position;
	const float s = halfSize;
	const ImVec2 diamond[4] = { ImVec2(p.x, p.y - s), ImVec2(p.x + s, p.y), ImVec2(p.x, p.y + s), ImVec2(p.x - s, p.y) };
	list->AddConvexPolyFilled(diamond, 4, Col(colour));
	if (highlighted) {
		const float g = params->gap;
		const std::array<float, 4> &r1 = params->factionRect1, &r2 = params->factionRect2;
		list->AddRectFilled(ImVec2(r1[0], r1[1]), ImVec2(r1[2], r1[3]), Col(params->shadeColour), g);
		list->AddRectFilled(ImVec2(r2[0], r2[1]), ImVec2(r2[2], r2[3]), Col(params->shadeColour), g);
		const float e = g * 1.4142f;
		const ImVec2 mark[5] = { ImVec2(p.x, p.y - s - e), ImVec2(p.x + s, p.y - e), ImVec2(p.x + s, p.y + e),
			ImVec2(p.x, p.y + s + e), ImVec2(p.x - s - e, p.y) };
		list->AddConvexPolyFilled(mark, 5, Col(params->highlightColour));
	}
	if (params->font)
		list->AddText(params->font, params->font->FontSize, ImVec2(textPos.x, textPos.y), Col(colour), name.c_str(),
			name.c_str() + name.size());
	if (params->smallFont)
		list->AddText(params->smallFont, params->smallFont->FontSize, ImVec2(factionTextPos.x, factionTextPos.y),
			Col(colour), factionName.c_str(), factionName.c_str() + factionName.size());
}

void SectorMap::AddStarLabel(const Sector::System &system, bool dim)
{
	Graphics::Renderer *r = m_context.renderer;
	const vector3f s0 = Graphics::ProjectToScreen(r, vector3f(0, 0, 0));
	// Depth must be below zero for a point in front of the viewer. Written as a negation, the test
	// also drops a depth that is not a number.
	if (!(s0.z < 0.0f))
		return;
	if (system.population.v <= 0 && !m_drawUninhabitedLabels)
		return;
	// Projecting a second point 0.25 units along x gives the star's radius in pixels. Both points
	// are taken relative to the renderer's current transform, so the caller must have moved it to
	// the star.
	const vector3f s1 = Graphics::ProjectToScreen(r, vector3f(0.25f, 0, 0));
	const float radius = s1.x - s0.x;
	const Color c = system.faction ? system.faction->AdjustedColour(system.population, dim) : Color(204, 204, 204, 128);
	m_labelParams.labels.push_back(std::make_unique<StarLabel>(&m_labelParams, vector2f(s0.x, m_size.y - s0.y), s0.z, c,
		system.name, SystemPath(system.sx, system.sy, system.sz, system.idx), radius));
}

void SectorMap::AddFactionLabels(const vector3f &origin)
{
	Graphics::Renderer *r = m_context.renderer;
	// The reach grows with the zoom: at kNearDetailLimit it equals kNearSystemRange, and at twice
	// that detail it is twice as far.
	const float range = m_zoomDetail / kNearDetailLimit * kNearSystemRange;
	for (const Faction *faction : m_seenFactions) {
		if (!faction || faction->homeworld.systemIndex == SystemPath::NONE || m_hiddenFactions.count(faction))
			continue;
		const SystemPath &home = faction->homeworld;
		RefCountedPtr<Sector> sector = m_sectorCache->GetCached(home.SectorOnly());
		if (home.systemIndex >= sector->m_systems.size())
			continue; // a homeworld naming no system of its sector has no place to show
		const Sector::System &system = sector->m_systems[home.systemIndex];
		// A sector is 8 units wide. Sector (1, 0, -2) with a system at (3, 4, 5) gives (11, 4,
		// -11). m_pos counts in sectors, hence its own factor of 8 below.
		const vector3f p = vector3f(float(home.sectorX), float(home.sectorY), float(home.sectorZ)) * 8.0f + system.pos;
		if ((m_pos * 8.0f - p).Length() > range)
			continue;
		const vector3f s = Graphics::ProjectToScreen(r, p - origin);
		if (!(s.z < 0.0f))
			continue;
		m_labelParams.labels.push_back(std::make_unique<FactionLabel>(&m_labelParams, vector2f(s.x, m_size.y - s.y), s.z,
			faction->colour, system.name, faction->name, home.SystemOnly()));
	}
}

void SectorMap::DrawLabels(bool mouseEnabled, vector2f origin)
{
	// The click is passed on only after the labels have been drawn, because the answer to it may
	// replace the very labels that DrawLabelsFindClick loops over.
	if (const std::optional<SystemPath> clicked = DrawLabelsFindClick(mouseEnabled, origin))
		TellClick(*clicked);
}

void SectorMap::TellClick(const SystemPath &path)
{
	// A copy: the owner's answer may draw the map again, which makes new labels.
	const SystemPath clicked = path;
	if (m_context.callbacks)
		m_context.callbacks->OnClickLabel(clicked);
	const std::vector<std::unique_ptr<Label>> &labels = m_labelParams.labels;
	// If the callback replaced the labels, m_hoveredLabel points to a destroyed one. It is only
	// compared by address here, never followed, and is cleared when no present label matches.
	if (std::none_of(labels.begin(), labels.end(), [this](const std::unique_ptr<Label> &label) { return label.get() == m_hoveredLabel; }))
		m_hoveredLabel = nullptr;
}

std::optional<SystemPath> SectorMap::DrawLabelsFindClick(bool mouseEnabled, vector2f origin)
{
	m_hoveredLabel = nullptr;
	if (m_labelsHidden || !ImGui::GetCurrentContext())
		return std::nullopt;
	std::vector<std::unique_ptr<Label>> &labels = m_labelParams.labels;
	// Sorts from the smallest, furthest labels to the nearest, so near ones are drawn on top.
	// Labels of equal depth keep the order in which they were placed, which stops them from
	// swapping between frames.
	std::stable_sort(labels.begin(), labels.end(),
		[](const std::unique_ptr<Label> &a, const std::unique_ptr<Label> &b) { return a->depth > b->depth; });

	// The list is made on the current context's shared data (again when the context changed).
	if (!m_drawList || m_drawList->_Data != ImGui::GetDrawListSharedData())
		m_drawList = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
	ImDrawList *list = m_drawList.get();
	list->_ResetForNewFrame();

	m_labelParams.LoadFonts();
	if (!m_labelParams.bigFont || !m_labelParams.font || !m_labelParams.smallFont)
		return std::nullopt; // no font at all: nothing can be measured or drawn
	list->PushTextureID(m_labelParams.bigFont->ContainerAtlas->TexID);
	list->PushTextureID(m_labelParams.font->ContainerAtlas->TexID);
	list->PushTextureID(m_labelParams.smallFont->ContainerAtlas->TexID);
	list->PushClipRect(ImVec2(0, 0), ImVec2(m_size.x, m_size.y));

	int hovered = -1;
	std::optional<SystemPath> clicked;
	if (mouseEnabled && !m_rotatingWithMouse) {
		const ImVec2 mouse = ImGui::GetIO().MousePos;
		const vector2f m(mouse.x - origin.x, mouse.y - origin.y);
		// Runs against the drawing order, so where labels overlap the topmost one wins. Stopping
		// at the first hit also keeps the shared highlight boxes those of the hovered label.
		for (int i = int(labels.size()) - 1; i >= 0; --i) {
			if (labels[i]->HitTest(m)) {
				hovered = i;
				break;
			}
		}
		const Input::Manager *input = m_context.input;
		const bool released = input && (input->mouseButton[SDL_BUTTON_LEFT] & Input::STATE_RELEASED);
		if (hovered >= 0 && released)
			clicked = labels[hovered]->GetPath();
	}

	for (int i = 0; i < int(labels.size()); ++i) {
		if (i == hovered)
			continue;
		// The parameter applies to what is added after it, so it is set before each Draw. Negating
		// the depth makes it positive: -0.03 becomes 0.0303.
		KxGui::SetShaderParam(list, labels[i]->depth * -1.01f);
		labels[i]->Draw(list, false);
	}
	if (hovered >= 0) {
		m_hoveredLabel = labels[hovered].get();
		// The hovered label comes last, with a fixed parameter in place of its depth, so it lies
		// over its neighbours in the list.
		KxGui::SetShaderParam(list, 1.0f);
		labels[hovered]->Draw(list, true);
	}
	RenderLabels();
	return clicked;
}

void SectorMap::RenderLabels()
{
	if (!m_context.ui || !m_context.ui->GetBackend() || !m_context.renderer)
		return;
	ImDrawList *list = m_drawList.get();
	ImDrawData data;
	data.Valid = true;
	// ImDrawData takes an array of list pointers. The address of the local pointer serves as an
	// array of one, valid only until this method returns.
	data.CmdLists = &list;
	data.CmdListsCount = 1;
	data.TotalVtxCount = list->VtxBuffer.Size;
	data.TotalIdxCount = list->IdxBuffer.Size;
	data.DisplayPos = ImVec2(0, 0);
	data.DisplaySize = ImVec2(m_size.x, m_size.y);
	data.FramebufferScale = ImVec2(1, 1);
	m_context.ui->GetBackend()->RenderDrawData(&data);
}
