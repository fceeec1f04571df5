/*
 * Draws one model into an off-screen target and shows the result as an ImGui item that the mouse
 * can turn and zoom. SetSize only marks the targets as outdated; Render rebuilds them, eases the
 * zoom, draws the model and resolves the image. DrawImage then shows that image and turns mouse
 * input into pitch, yaw and a zoom goal, which take effect at the next Render. Render and
 * GetTagPos share MakeModelMatrix and the same view angle, so a tag's computed position matches
 * its drawn place.
 */
#include "ui/ModelSpinner.h"
#include "lua/LuaUtils.h"

#include "core/Log.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector2.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "ui/CustomWidgets.h"
#include "ui/FrameTextures.h"
#include "ui/ScriptServices.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>

template <>
const char *LuaObject<KxGui::ModelSpinner>::s_type = "KxGui.Modules.ModelSpinner";

namespace KxGui {

	namespace {
		constexpr float kTanFov = 0.41421357f; // tan(pi / 8): half the view across the width
		constexpr float kSinFov = 0.38268346f; // sin(pi / 8)
		// Largest side of a target; more than any window, less than any GL limit.
		constexpr float kMaxTargetSide = 8192.0f;
	} // namespace

	// The light is set under an identity transform, so it stays fixed to the viewer while the
	// model turns.
	ModelSpinner::ModelSpinner() :
		m_light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 1.0f, 1.0f), Color::WHITE, Color::WHITE)
	{
	}

	ModelSpinner::~ModelSpinner() = default;

	void ModelSpinner::SetSize(float width, float height)
	{
		// NaN compares unequal, so it too makes new targets (which then are not made).
		if (width != m_size[0] || height != m_size[1]) {
			m_size[0] = width;
			m_size[1] = height;
			m_needsNewTargets = true;
		}
	}

	// The skin and pattern are applied to an instance owned by this spinner, not to the model
	// passed in. A null model drops the current instance, after which Render returns before
	// drawing.
	void ModelSpinner::SetModel(SceneGraph::Model *model, const SceneGraph::ModelSkin *skin, unsigned int pattern)
	{
		m_model.reset(model ? model->MakeInstance() : nullptr);
		if (!m_model)
			return;
		if (skin)
			skin->Apply(m_model.get());
		m_model->SetPattern(pattern);
	}

	void ModelSpinner::CreateRenderTargets(Graphics::Renderer *renderer)
	{
		m_renderTarget.reset();
		m_resolveTarget.reset();
		// Cleared before the size test, so a size that cannot have targets is not tried again each
		// frame; it takes a changed size in SetSize to ask anew.
		m_needsNewTargets = false;
		// A size with no pixels (or none that fit a target) shows an empty item, not an error.
		const float w = m_size[0], h = m_size[1];
		// Written as a negated test so that NaN, which fails each comparison, is refused too. The
		// bounds also keep the casts in range: 300.7 becomes 300, and 8192 fits in 16 bits.
		if (!(w >= 1.0f && h >= 1.0f && w <= kMaxTargetSide && h <= kMaxTargetSide))
			return;
		const uint16_t width = uint16_t(w), height = uint16_t(h);
		const uint16_t samples = uint16_t(std::clamp(GetScriptServices().antiAliasingSamples, 0, 64));

		Graphics::RenderTargetDesc desc(width, height, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, samples);
		m_renderTarget.reset(renderer->CreateRenderTarget(desc));
		if (!m_renderTarget)
			Log::FatalPrintf("Error creating render target for model viewer.");
		Graphics::RenderTargetDesc resolveDesc(width, height, Graphics::RGBA_8888, 0, false, 0);
		m_resolveTarget.reset(renderer->CreateRenderTarget(resolveDesc));
		if (!m_resolveTarget)
			Log::FatalPrintf("Error creating MSAA resolve render target for model viewer.");
	}

	// Turns the model by yaw, then by pitch, then moves it away along negative z. At zoom 1 the
	// bounding sphere just touches the sides of the view: radius 10 gives 10 / 0.3827, about 26.1.
	// Zoom 0.5 halves that distance, so the model looks larger.
	matrix4x4f ModelSpinner::MakeModelMatrix() const
	{
		const float radius = m_model ? m_model->GetBoundingRadius() : 0.0f;
		matrix4x4f t = matrix4x4f::Identity();
		t.cell[14] = -(radius * m_zoom / kSinFov);

		const float cp = std::cos(m_pitch), sp = std::sin(m_pitch);
		matrix4x4f rx;
		rx.cell[0] = 1.0f;
		rx.cell[5] = cp;
		rx.cell[6] = -sp;
		rx.cell[9] = sp;
		rx.cell[10] = cp;
		rx.cell[15] = 1.0f;

		const float cy = std::cos(m_yaw), sy = std::sin(m_yaw);
		matrix4x4f ry;
		ry.cell[0] = cy;
		ry.cell[2] = sy;
		ry.cell[5] = 1.0f;
		ry.cell[8] = -sy;
		ry.cell[10] = cy;
		ry.cell[15] = 1.0f;
		return t * rx * ry;
	}

	void ModelSpinner::Render(Graphics::Renderer *renderer, float frameTime)
	{
		if (m_needsNewTargets)
			CreateRenderTargets(renderer);
		if (!m_renderTarget || !m_model)
			return;

		Graphics::Renderer::StateTicket ticket(renderer);
		const Graphics::RenderTargetDesc &desc = m_renderTarget->GetDesc();
		renderer->SetRenderTarget(m_renderTarget.get());
		renderer->SetViewport(Graphics::ViewportExtents(0, 0, desc.width, desc.height));

		const float intensities[4] = { 0.75f, 0.0f, 0.0f, 0.0f };
		renderer->SetLightIntensity(4, intensities);
		renderer->SetAmbientColor(Color(64, 64, 64, 255));
		renderer->ClearScreen(Color(0, 0, 0, 0), true);

		// Perspective of half angle pi/8 across the width, near 1, far 10000, depth reversed.
		matrix4x4f projection;
		projection.cell[0] = 1.0f / kTanFov;
		// The vertical scale carries the aspect ratio: at 400 by 200 it is twice the horizontal
		// one, so the model keeps its proportions.
		projection.cell[5] = (m_size[0] / m_size[1]) / kTanFov;
		projection.cell[10] = 0.00010001f;
		projection.cell[11] = -1.0f;
		projection.cell[14] = 1.0001f;
		renderer->SetProjection(projection);
		renderer->SetTransform(matrix4x4f::Identity());
		renderer->SetLights(1, &m_light);

		// The step shrinks with the remaining distance, but the constant 0.4 makes it arrive
		// rather than creep. From 1.0 towards 0.92 with a 0.016 s frame the step is 0.016 * (-0.4
		// - 0.4) = -0.0128; the clamps stop it overshooting.
		if (m_zoom != m_targetZoom) {
			const float dt = std::min(1.0f, frameTime);
			const float d = m_targetZoom - m_zoom;
			if (d >= 0.0f) {
				m_zoom += dt * (5.0f * d + 0.4f);
				if (m_zoom > m_targetZoom)
					m_zoom = m_targetZoom;
			} else {
				m_zoom += dt * (5.0f * d - 0.4f);
				if (m_zoom < m_targetZoom)
					m_zoom = m_targetZoom;
			}
		}

		m_model->Render(MakeModelMatrix());
		renderer->ResolveRenderTarget(m_renderTarget.get(), m_resolveTarget.get(),
			Graphics::ViewportExtents(0, 0, desc.width, desc.height));
	}

	void ModelSpinner::DrawImage()
	{
		const ImVec2 size(m_size[0], m_size[1]);
		// The v coordinates run from 1 to 0 to turn the image upright. Without targets a dummy
		// item takes its place, so the hover test below still has an item to refer to.
		if (m_renderTarget && m_resolveTarget)
			ImGui::Image(FrameTexture(m_resolveTarget->GetColorTexture()), size, ImVec2(0, 1), ImVec2(1, 0));
		else
			ImGui::Dummy(std::isfinite(size.x) && std::isfinite(size.y) ? size : ImVec2(0, 0));

		const ImGuiIO &io = ImGui::GetIO();
		const bool hovered = ImGui::IsItemHovered();
		// Dragging 100 pixels turns the model by 0.5 radians. It also restarts a one-second
		// hold-off; the spin, one radian per second, goes on only after that has run out.
		if (hovered && ImGui::IsMouseDown(0)) {
			m_pitch += io.MouseDelta.y * -0.005f;
			m_yaw += io.MouseDelta.x * -0.005f;
			m_holdOff = 1.0f;
		} else if (m_holdOff > 0.0f) {
			m_holdOff = std::max(m_holdOff - io.DeltaTime, 0.0f);
		} else if (m_spinning) {
			m_yaw += io.DeltaTime;
		}
		// Only the goal changes here; Render moves the zoom towards it. One wheel step up takes
		// 1.0 to 0.92, which brings the model closer.
		if (hovered && io.MouseWheel != 0.0f)
			m_targetZoom = std::clamp(m_targetZoom - 0.08f * io.MouseWheel, kMinZoom, kMaxZoom);
	}

	vector2d ModelSpinner::GetTagPos(const std::string &tagName) const
	{
		if (!m_model)
			return vector2d(0.0, 0.0);
		const SceneGraph::MatrixTransform *tag = m_model->FindTagByName(tagName);
		if (!tag)
			return vector2d(0.0, 0.0);
		const matrix4x4f &m = tag->GetTransform();
		const vector3f v = MakeModelMatrix() * vector3f(m.cell[12], m.cell[13], m.cell[14]);
		const float w = m_size[0], h = m_size[1];
		// A tag at or behind the eye, or an image without area, has no place in the image.
		if (!(-v.z > 0.0f) || !(w > 0.0f) || !(h > 0.0f))
			return vector2d(0.0, 0.0);
		// Repeats the projection used in Render: x = 4.1421 at z = -10 gives nx = 1, the right
		// edge. The y axis points up in the view but down in the image, hence the subtraction from
		// h.
		const float nx = v.x / (kTanFov * -v.z);
		const float ny = v.y * (w / h) / (kTanFov * -v.z);
		return vector2d((nx * 0.5f + 0.5f) * w, h - (ny * 0.5f + 0.5f) * h);
	}

	namespace {
		int l_set_model(lua_State *l, ModelSpinner *self)
		{
			if (lua_gettop(l) < 2)
				return luaL_error(l, "Invalid number of arguments for function %s", "KxGui.Modules.ModelSpinner.setModel");
			const std::string name = luaL_checkstring(l, 2);
			const SceneGraph::ModelSkin *skin = nullptr;
			if (!lua_isnoneornil(l, 3))
				skin = dynamic_cast<SceneGraph::ModelSkin *>(LuaObjectBase::CheckFromLua(3, "SceneGraph.ModelSkin"));
			unsigned int pattern = 0;
			// Pattern 3 in Lua becomes index 2; 0 and negative numbers become index 0.
			if (!lua_isnoneornil(l, 4)) {
				const lua_Integer n = kx_lua_check_int32(l, 4); // counts from 1
				pattern = n < 1 ? 0u : unsigned(std::min<lua_Integer>(n - 1, lua_Integer(UINT32_MAX)));
			}
			const ScriptServices &services = GetScriptServices();
			if (!services.findModel)
				return luaL_error(l, "KxGui.Modules.ModelSpinner.setModel: the program has no models");
			SceneGraph::Model *model = services.findModel(name);
			self->SetModel(model, skin, pattern);
			return 0;
		}

		int l_draw(lua_State *l, ModelSpinner *self)
		{
			// The image is an item of the window being drawn: without one, ImGui has nowhere to put it.
			if (!CanDrawItems())
				return luaL_error(l, "KxGui.Modules.ModelSpinner.draw: called outside a UI window");
			const ScriptServices &services = GetScriptServices();
			if (!services.renderer)
				return luaL_error(l, "KxGui.Modules.ModelSpinner.draw: the program has no renderer");
			// Render comes first so that DrawImage shows this frame's picture. Without a frame
			// time function the zoom stays where it is.
			self->Render(services.renderer, services.frameTime ? services.frameTime() : 0.0f);
			self->DrawImage();
			return 0;
		}
	} // namespace

	void ModelSpinner::RegisterLuaClass()
	{
		LuaMetaType metaType(LuaObject<ModelSpinner>::s_type);
		metaType.CreateMetaType(::Lua::manager->GetLuaState());
		metaType.BeginMembers()
			.AddConstructor([](lua_State *) {
				LuaObject<ModelSpinner>::PushToLua(new ModelSpinner());
				return 1;
			})
			.AddProperty("size", &ModelSpinner::GetSize)
			.AddProperty("spinning", &ModelSpinner::IsSpinning, &ModelSpinner::SetSpinning)
			.AddMethod("setSize", &ModelSpinner::SetSizeVector)
			.AddFunction("setModel", &l_set_model)
			.AddMethod("getTagPos", &ModelSpinner::GetTagPos)
			.AddFunction("draw", &l_draw)
			.EndMembers();
		LuaObjectBase::CreateClassFromMetaType(metaType);
	}

} // namespace KxGui
