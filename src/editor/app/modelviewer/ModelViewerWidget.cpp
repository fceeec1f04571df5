// Sections, in order:
//   loading
//   per frame
//   camera
//   overlay

#include "editor/app/modelviewer/ModelViewerWidget.h"

#include "core/Log.h"
#include "core/Random.h"
#include "core/StringUtils.h"
#include "editor/EditorDraw.h"
#include "editor/app/EditorApp.h"
#include "graphics/Graphics.h"
#include "graphics/Light.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Axes3D.h"
#include "graphics/drawables/Grid3D.h"
#include "input/InputManager.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/Tag.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/LoadingError.h"

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Editor {

	namespace {

		constexpr float kDegToRad = 0.0174532924f;
		// Zoom is an exponent of two in the perspective view, so twelve steps one way double the
		// camera distance and twelve the other way halve it.
		constexpr float kZoomStep = 1.0f / 12.0f;
		constexpr float kMouseDegrees = 0.2f;

		struct LightPresetDef {
			vector3f dir1;
			Color color1;
			vector3f dir2;
			Color color2;
		};

		// The order must match the names in GetLightPresetNames, since lightPreset indexes both. A
		// new preset needs an entry in each, and the clamps to 0..2 in SetupLights and
		// DrawViewControls have to grow with it.
		const LightPresetDef kLightPresets[] = {
			{ vector3f(0.f, 0.f, 1.f), Color(255, 255, 255, 255), vector3f(0.f, -1.f, 0.f), Color(13, 13, 26, 255) },
			{ vector3f(-0.5f, 0.f, 0.8660254f), Color(230, 204, 204, 255), vector3f(0.f, -1.f, 0.f), Color(178, 128, 0, 255) },
			{ vector3f(0.2432104f, 0.3420201f, -0.9076734f), Color(255, 255, 255, 255), vector3f(0.f, -1.f, 0.f), Color(13, 13, 26, 255) },
		};

		// Angles in degrees, indexed by the preset number given to SetViewPreset, which checks it
		// against a literal 6. Pitch must stay within -90..90, because SetupCamera clamps it to
		// that range.
		const struct {
			float pitch, yaw;
		} VIEW_PRESETS[] = { { 0.f, 180.f }, { 0.f, 0.f }, { 0.f, 90.f }, { 0.f, -90.f }, { 90.f, 0.f }, { -90.f, 0.f } };

		InputBindings::KeyChord Key(int32_t keycode)
		{
			return InputBindings::KeyChord(InputBindings::KeyBinding::Key(keycode));
		}

	} // namespace

	const std::vector<std::string> &ModelViewerWidget::GetLightPresetNames()
	{
		static const std::vector<std::string> names = { "Front Light", "Two-point", "Backlight" };
		return names;
	}

	// Has to run before anything uses the binding pointers: the constructor connects to the three
	// view actions right after it, and UpdateCamera reads the axis values without a null check.
	// Each binding is created in the manager and then added to this input frame under the same
	// name, so the two strings of a pair must agree.
	void ModelViewerWidget::Inputs::RegisterBindings()
	{
		Input::BindingGroup &group = manager->bindingPages["ModelViewer"]["View"];
		using InputBindings::Action;
		using InputBindings::Axis;
		using InputBindings::JoyAxis;
		zoomAxis = manager->AddAxisBinding("BindZoomAxis", group, Axis(JoyAxis(), Key(SDLK_EQUALS), Key(SDLK_MINUS)));
		AddAxis("BindZoomAxis");
		moveForward = manager->AddAxisBinding("BindMoveForward", group, Axis(JoyAxis(), Key(SDLK_w), Key(SDLK_s)));
		AddAxis("BindMoveForward");
		moveLeft = manager->AddAxisBinding("BindMoveLeft", group, Axis(JoyAxis(), Key(SDLK_a), Key(SDLK_d)));
		AddAxis("BindMoveLeft");
		moveUp = manager->AddAxisBinding("BindMoveUp", group, Axis(JoyAxis(), Key(SDLK_q), Key(SDLK_e)));
		AddAxis("BindMoveUp");
		viewFront = manager->AddActionBinding("BindViewFront", group, Action(Key(SDLK_KP_1), Key(SDLK_m)));
		AddAction("BindViewFront");
		viewLeft = manager->AddActionBinding("BindViewLeft", group, Action(Key(SDLK_KP_3), Key(SDLK_PERIOD)));
		AddAction("BindViewLeft");
		viewTop = manager->AddActionBinding("BindViewTop", group, Action(Key(SDLK_KP_7), Key(SDLK_u)));
		AddAction("BindViewTop");
		rotateViewLeft = manager->AddAxisBinding("BindRotateViewLeft", group, Axis(JoyAxis(), Key(SDLK_KP_6), Key(SDLK_KP_4)));
		AddAxis("BindRotateViewLeft");
		rotateViewUp = manager->AddAxisBinding("BindRotateViewUp", group, Axis(JoyAxis(), Key(SDLK_KP_8), Key(SDLK_KP_2)));
		AddAxis("BindRotateViewUp");
	}

	ModelViewerWidget::ModelViewerWidget(EditorApp *app) :
		ViewportWindow(app),
		m_inputs(app->GetInput()),
		m_input(app->GetInput()),
		m_renderer(app->GetRenderer())
	{
		colors = { Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255) };
		m_inputs.RegisterBindings();
		// The first preset is for the plain key, the second, its opposite side, for the key with
		// Ctrl held.
		m_inputs.viewFront->onPressed.connect([this] { OnViewAction(VIEW_FRONT, VIEW_BACK); });
		m_inputs.viewLeft->onPressed.connect([this] { OnViewAction(VIEW_LEFT, VIEW_RIGHT); });
		m_inputs.viewTop->onPressed.connect([this] { OnViewAction(VIEW_TOP, VIEW_BOTTOM); });
		ResetCamera();

		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::SOLID;
		rsd.cullMode = Graphics::CullMode::NONE;
		rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		rsd.depthTest = true;
		// The backdrop is drawn first and leaves no depth behind, so it cannot hide the model or
		// the grid drawn after it.
		rsd.depthWrite = false;
		rsd.scissorTest = false;
		m_vtxColorMaterial.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd,
			Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR)));
		m_grid = std::make_unique<Graphics::Drawables::Grid3D>(m_renderer);
	}

	ModelViewerWidget::~ModelViewerWidget()
	{
		m_model.reset();
		m_scaleModel.reset();
		m_navLights.reset();
	}

	// Pairs with Deactivate. The manager is handed the address of a member, so the frame has to be
	// removed while the widget still exists; the destructor does not do it.
	void ModelViewerWidget::Activate()
	{
		m_input->AddInputFrame(&m_inputs);
	}

	void ModelViewerWidget::Deactivate()
	{
		m_input->RemoveInputFrame(&m_inputs);
	}

	// True only in the state of a fresh press, which suits toggles; KeyDown also accepts a held
	// key, which suits continuous movement. A key missing from the map counts as up, and the
	// lookup with find does not add it.
	bool ModelViewerWidget::KeyPressed(int key) const
	{
		const auto it = m_input->keyState.find(key);
		return it != m_input->keyState.end() && it->second == Input::STATE_PRESSED;
	}

	bool ModelViewerWidget::KeyDown(int key) const
	{
		const auto it = m_input->keyState.find(key);
		return it != m_input->keyState.end() && (it->second == Input::STATE_PRESSED || it->second == Input::STATE_HELD);
	}

	// ---- loading

	bool ModelViewerWidget::LoadModel(const std::string &name)
	{
		// The old model goes before the new one is read, so a failed load leaves the viewport
		// empty and does not bring the previous model back.
		ClearModel();
		try {
			// The suffix is matched in any case and its four characters are cut off, so "wave.SGM"
			// asks the binary converter for "wave". Any other name goes to the source loader,
			// whose messages are passed on as warnings even when the load succeeds.
			if (EndsWithNoCase(name, ".sgm")) {
				SceneGraph::BinaryConverter bc(m_renderer);
				m_model.reset(bc.Load(name.substr(0, name.size() - 4)));
			} else {
				SceneGraph::Loader loader(m_renderer, true, false);
				m_model.reset(loader.LoadModel(name));
				for (const std::string &msg : loader.GetLogs())
					Log::Warning("{}", msg);
			}
			// A second way to fail, beside the exceptions: a loader may hand back null, and
			// everything below dereferences the model.
			if (!m_model) {
				Log::Warning("Could not load model {}", name);
				return false;
			}
			// The colours belong to the widget and not to the model, so those picked or rolled for
			// one model carry over to the next.
			m_model->SetColors(colors);
			SetDecal("kestrix");
			gridSpacing = 10.0f;

			// The height at which OnRender places the scale model: the landing tag if there is
			// one, else the lowest point of the collision mesh, else the origin. With no tag and a
			// collision box reaching down to y = -12, the scale model stands at -12. A node that
			// is not a Tag offers only its own transform here, hence the cast.
			if (SceneGraph::MatrixTransform *landing = m_model->FindTagByName("tag_landing")) {
				const auto *tag = dynamic_cast<SceneGraph::Tag *>(landing);
				landingHeight = tag ? tag->GetGlobalTransform().GetTranslate().y : landing->GetTransform().GetTranslate().y;
			} else if (m_model->HasCollisionMesh()) {
				landingHeight = float(m_model->GetCollisionMesh()->GetAabb().min.y);
			} else {
				landingHeight = 0.0f;
			}

			m_navLights = std::make_unique<NavLights>(m_model.get(), 2.0f);
			m_navLights->SetEnabled(true);
			// Comes after the model is in place, because it takes the camera distance, the
			// animation list and the pattern names from it.
			OnModelChanged();
			return true;
		} catch (const SceneGraph::LoadingError &e) {
			// The model may already be assigned when a later step throws, so the handler clears
			// again and no half-prepared model stays on screen.
			ClearModel();
			Log::Warning("Could not load model {}: {}", name, e.what());
		} catch (const std::exception &e) {
			// Anything else a broken file provokes (a bad pattern list, a corrupt definition) is
			// reported the same way instead of ending the editor.
			ClearModel();
			Log::Warning("Could not load model {}: {}", name, e.what());
		}
		return false;
	}

	void ModelViewerWidget::ClearModel()
	{
		ResetCamera();
		m_model.reset();
		// These pointers were obtained from the model, so the list and the current animation are
		// emptied along with it; OnUpdate and DrawAnimationBar would otherwise follow them.
		m_animations.clear();
		m_currentAnimation = nullptr;
		m_scaleModel.reset();
		flyMode = false;
		m_input->SetCapturingMouse(false);
		flyPosition = vector3f(0.0f, 0.0f, 10.0f);
	}

	// Needs a loaded model. The first animation becomes the current one but is not started here.
	// Pattern names are stored in the model's order, because DrawMenus passes the position in this
	// list straight to SetPattern.
	void ModelViewerWidget::OnModelChanged()
	{
		ResetCamera();
		m_animations = m_model->GetAnimations();
		m_currentAnimation = m_animations.empty() ? nullptr : m_animations.front();
		m_patternNames.clear();
		m_selectedPattern = 0;
		m_patternsSupported = m_model->SupportsPatterns();
		if (m_patternsSupported)
			for (const SceneGraph::Pattern &p : m_model->GetPatterns())
				m_patternNames.push_back(p.name);
	}

	// Takes a bare name: "kestrix" becomes "textures/decals/kestrix.dds". The one texture goes
	// into all four decal slots. Without a model the call does nothing and the name is not
	// remembered.
	void ModelViewerWidget::SetDecal(const std::string &name)
	{
		if (!m_model) return;
		const std::string file = fmt::format("textures/decals/{}.dds", name);
		Graphics::TextureLoader loader(file, Graphics::TextureSampleMode(0), true, true, false, true, true, Graphics::TextureType(0), 1);
		m_decalTexture.Reset(loader.GetOrCreateTexture(m_renderer, "decal"));
		for (unsigned int i = 0; i < 4; ++i)
			m_model->SetDecalTexture(m_decalTexture.Get(), i);
	}

	void ModelViewerWidget::SetRandomColors()
	{
		if (!m_model || !m_model->SupportsPatterns()) return;
		// The seed is the total time cut to a whole number, so two calls within the same unit of
		// time start from the same seed and roll the same colours.
		Random rand(uint32_t(GetApp()->GetTotalTime()));
		SceneGraph::ModelSkin skin;
		skin.SetRandomColors(rand);
		skin.Apply(m_model.get());
		// Copied back so that the colour editors in the Model menu show what was rolled, and so
		// that the next model loaded starts with it.
		colors = skin.GetColors();
	}

	// Called by OnRender on demand, the first time the scale model is to be shown. ClearModel
	// drops it, so it is loaded afresh after a model change. On a loading error the pointer stays
	// null and OnRender skips the drawing.
	void ModelViewerWidget::LoadScaleModel()
	{
		try {
			SceneGraph::Loader loader(m_renderer, false, true);
			m_scaleModel.reset(loader.LoadModel("scale"));
		} catch (const SceneGraph::LoadingError &) {
			Log::Warning("Could not load scale model");
			m_scaleModel.reset();
		}
	}

	// ---- per frame

	void ModelViewerWidget::OnHandleInput(bool clicked, bool released, ImVec2 mousePos)
	{
		if (KeyPressed(SDLK_SPACE)) ResetCamera();
		if (KeyPressed(SDLK_o)) orthographic = !orthographic;
		if (KeyPressed(SDLK_z)) wireframe = !wireframe;
		// Handled before UpdateCamera below, so the camera already moves by the rules of the new
		// mode in the same call.
		if (KeyPressed(SDLK_f)) ToggleFlyMode();
		// As the "Show Tags" check box: the docking tags come and go with the others.
		if (KeyPressed(SDLK_t)) showDocking = showTags = !showTags;
		if (KeyPressed(SDLK_p)) showScaleModel = !showScaleModel;
		if (KeyPressed(SDLK_r)) SetRandomColors();
		if (!released)
			UpdateCamera(GetApp()->GetFrameTime());
	}

	// Keeps only the fraction of the sum, which makes the animation loop: 0.95 + 0.1 gives 0.05,
	// and exactly 1.0 becomes 0. A step longer than the whole animation loses its full rounds: 0.5
	// + 2.25 gives 0.75.
	double ModelViewerWidget::WrapProgress(double progress, double step)
	{
		const double p = progress + step;
		return p - std::trunc(p);
	}

	void ModelViewerWidget::OnUpdate(float deltaTime)
	{
		if (!m_model) return;
		if (m_navLights) m_navLights->Update(GetApp()->GetFrameTime());
		if (m_currentAnimation) {
			const int index = m_model->FindAnimationIndex(m_currentAnimation);
			// Pausing is done by deactivating the animation, so an inactive one keeps its
			// progress. FindAnimationIndex is checked for a negative result before the index is
			// turned into an unsigned one.
			if (index >= 0 && m_model->GetAnimationActive(unsigned(index))) {
				// Progress runs from 0 to 1, so the time passed is divided by the duration: a
				// frame of 0.02 in an animation of length 4 advances it by 0.005.
				const double step = double(GetApp()->GetFrameTime()) / m_currentAnimation->GetDuration();
				m_currentAnimation->SetProgress(WrapProgress(m_currentAnimation->GetProgress(), step));
				m_currentAnimation->Interpolate();
			}
		}
	}

	void ModelViewerWidget::OnRender(Graphics::Renderer *r)
	{
		m_renderer = r;
		// The order matters: the background sets its own flat projection and an identity
		// transform, and SetupCamera must then put the real projection back and compute
		// m_viewMatrix, which the model, the scale model and the grid all use.
		DrawBackground();
		SetupLights();
		SetupCamera();

		if (m_model) {
			m_model->UpdateAnimations();
			using F = SceneGraph::ModelDebugFlags;
			uint32_t flags = 0;
			if (showBoundingBox) flags |= uint32_t(F::BBOX);
			if (showCollisionMesh) flags |= uint32_t(F::COLLMESH);
			if (showTags) flags |= uint32_t(F::TAGS);
			if (showDocking) flags |= uint32_t(F::DOCKING);
			if (showGeometryBounds) flags |= uint32_t(F::GEOMBBOX);
			if (wireframe) flags |= uint32_t(F::WIREFRAME);
			// Tag crosses a tenth of the model's radius long: a metre is lost on a station.
			m_model->SetDebugFlags(flags, std::max(1.0f, modelRadius * 0.1f));
			m_model->GetRenderData().time = GetApp()->GetTotalTime();
			m_model->Render(m_viewMatrix);
			if (m_navLights) m_navLights->Render(r);
		}

		// Emitted with or without a model, so a listener has to check for one itself. The camera
		// projection and m_viewMatrix are already those of this frame.
		onRenderModel.emit();

		if (showScaleModel) {
			if (!m_scaleModel) LoadScaleModel();
			if (m_scaleModel)
				m_scaleModel->Render(m_viewMatrix * matrix4x4f::Translation(0.0f, landingHeight, 0.0f));
		}

		if (showGrid) DrawGrid(modelRadius);

		// The last step, after the grid, so what listeners draw here comes on top in drawing
		// order. This too is emitted without a model.
		onRenderOverlay.emit();
	}

	void ModelViewerWidget::DrawBackground()
	{
		// Maps the image to the unit square, so the quad below fills the viewport at any size
		// without being rebuilt.
		m_renderer->SetOrthographicProjection(0, 1, 0, 1, 0, 1);
		m_renderer->SetTransform(matrix4x4f::Identity());
		// Built on the first frame and kept. The two triangles share their diagonal; the colours
		// of the corners blend from grey at y = 0 to black at y = 1.
		if (!m_backgroundMesh) {
			Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR, 6);
			const Color bottom(28, 31, 36, 255), top(0, 0, 0, 255);
			list.Add(vector3f(0.f, 0.f, 0.f), bottom);
			list.Add(vector3f(1.f, 0.f, 0.f), bottom);
			list.Add(vector3f(1.f, 1.f, 0.f), top);
			list.Add(vector3f(0.f, 0.f, 0.f), bottom);
			list.Add(vector3f(1.f, 1.f, 0.f), top);
			list.Add(vector3f(0.f, 1.f, 0.f), top);
			m_backgroundMesh.Reset(m_renderer->CreateMeshObjectFromArray(&list, nullptr, Graphics::BufferUsage::STATIC));
		}
		m_renderer->DrawMesh(m_backgroundMesh.Get(), m_vtxColorMaterial.Get());
	}

	void ModelViewerWidget::SetupLights()
	{
		const LightPresetDef &p = kLightPresets[std::clamp(lightPreset, 0, 2)];
		const Color white(255, 255, 255, 255);
		Graphics::Light lights[2] = {
			Graphics::Light(Graphics::Light::LIGHT_DIRECTIONAL, p.dir1, p.color1, white),
			Graphics::Light(Graphics::Light::LIGHT_DIRECTIONAL, p.dir2, p.color2, white),
		};
		m_renderer->SetLights(2, lights);
	}

	// The next power of ten at or above 1.1 radii, so the grid reaches past the model and its size
	// changes only in jumps. Radius 50 gives 55 and so 100; radius 95 gives 104.5 and so 1000.
	float ModelViewerWidget::GridSize(float radius)
	{
		const double scaled = double(radius) * 1.1;
		return std::pow(10.0f, std::ceil(std::log10(float(scaled))));
	}

	void ModelViewerWidget::DrawGrid(float radius)
	{
		const float size = GridSize(radius);
		m_renderer->SetTransform(m_viewMatrix);
		m_grid->Draw(m_renderer, vector2f(size, size), gridSpacing);
		// The vertical grids are the same drawable under a turned transform. They appear only with
		// the main grid, since OnRender calls this method only when showGrid is set.
		if (verticalGrids) {
			// Columns (1, 0, 0), (0, 0, -1), (0, 1, 0): the plane turned about X.
			const matrix3x3f aboutX = matrix3x3f::FromVectors(vector3f(1, 0, 0), vector3f(0, 0, -1), vector3f(0, 1, 0));
			m_renderer->SetTransform(m_viewMatrix * matrix4x4f(aboutX));
			m_grid->Draw(m_renderer, vector2f(size, size), gridSpacing);
			// Columns (0, -1, 0), (1, 0, 0), (0, 0, 1): turned about Z.
			const matrix3x3f aboutZ = matrix3x3f::FromVectors(vector3f(0, -1, 0), vector3f(1, 0, 0), vector3f(0, 0, 1));
			m_renderer->SetTransform(m_viewMatrix * matrix4x4f(aboutZ));
			m_grid->Draw(m_renderer, vector2f(size, size), gridSpacing);
		}
		// The axes are scaled by the radius itself and not by the grid size, so they grow evenly
		// with the model.
		m_renderer->SetTransform(m_viewMatrix * matrix4x4f::ScaleMatrix(radius));
		Graphics::Drawables::GetAxes3DDrawable(m_renderer)->Draw(m_renderer);
	}

	// ---- camera

	void ModelViewerWidget::ResetCamera()
	{
		// The camera starts 1.5 radii away: a radius of 20 gives a distance of 30. Without a model
		// a radius and distance of 100 keep the grid and the camera usable. Zoom 0 means the base
		// distance unchanged, as 2 to the power 0 is 1.
		if (m_model) {
			baseDistance = m_model->GetBoundingRadius() * 1.5f;
			modelRadius = m_model->GetBoundingRadius();
		} else {
			baseDistance = 100.0f;
			modelRadius = 100.0f;
		}
		zoom = 0.0f;
		pitch = 30.0f;
		yaw = 45.0f;
	}

	// Only turns the camera; the zoom stays. A number outside 0..5 or a missing model is ignored.
	// In fly mode the new angles do not show, because SetupCamera then uses flyOrientation, and
	// leaving that mode resets them.
	void ModelViewerWidget::SetViewPreset(int preset)
	{
		if (!m_model || preset < 0 || preset >= 6) return;
		pitch = VIEW_PRESETS[preset].pitch;
		yaw = VIEW_PRESETS[preset].yaw;
	}

	void ModelViewerWidget::OnViewAction(int preset, int ctrlPreset)
	{
		if (!m_model) return;
		const bool ctrl = (m_input->keyModifiers & KMOD_CTRL) != 0;
		SetViewPreset(ctrl ? ctrlPreset : preset);
	}

	void ModelViewerWidget::UpdateCamera(float deltaTime)
	{
		// 25 degrees per unit of frame time, four times that with the left Shift key: a frame of
		// 0.02 turns by 0.5 or by 2 degrees.
		float step = deltaTime * 25.0f;
		if (KeyDown(SDLK_LSHIFT)) step *= 4.0f;
		const float dx = float(m_input->mouseMotion[0]);
		const float dy = float(m_input->mouseMotion[1]);
		const bool rightDown = ImGui::IsMouseDown(ImGuiMouseButton_Right);

		if (flyMode) {
			// The columns of flyOrientation are the camera's own axes in model space. Both
			// branches below turn them as a set, which keeps them perpendicular and of unit
			// length; SetupCamera relies on that.
			vector3f right = flyOrientation.Column(0);
			vector3f up = flyOrientation.Column(1);
			vector3f back = flyOrientation.Column(2);
			if (rightDown) {
				// With the right button held, sideways motion rolls the camera: right and up turn
				// in their common plane while back, the viewing axis, stays. At 0.2 degrees a
				// count, 100 counts roll it by 20 degrees.
				const float t = dx * kMouseDegrees * kDegToRad;
				const vector3f r2 = std::cos(t) * right - std::sin(t) * up;
				const vector3f u2 = std::sin(t) * right + std::cos(t) * up;
				right = r2, up = u2;
			} else {
				// Otherwise the mouse pitches the camera by b about its right axis and then turns
				// it by a about the new up axis. The axes are the camera's own, so there is no
				// stop at the poles and it can loop right over.
				const float a = dx * kMouseDegrees * kDegToRad, b = dy * kMouseDegrees * kDegToRad;
				const vector3f r2 = std::cos(a) * right + std::sin(b) * std::sin(a) * up + std::cos(b) * std::sin(a) * back;
				const vector3f u2 = std::cos(b) * up - std::sin(b) * back;
				const vector3f b2 = -std::sin(a) * right + std::cos(a) * std::sin(b) * up + std::cos(b) * std::cos(a) * back;
				right = r2, up = u2, back = b2;
			}
			flyOrientation = matrix3x3f::FromVectors(right, up, back);
			flyPosition += m_inputs.moveLeft->value * right + m_inputs.moveUp->value * up + m_inputs.moveForward->value * back;
			// Zoom, pitch and yaw belong to the orbit camera and stay untouched while flying.
			return;
		}

		zoom += m_inputs.zoomAxis->value * kZoomStep;
		// Only the direction of the wheel counts, so a fast spin within one frame is still a
		// single step. Forward brings the camera closer.
		if (m_input->mouseWheel > 0)
			zoom -= kZoomStep;
		else if (m_input->mouseWheel < 0)
			zoom += kZoomStep;
		// In perspective this limits the distance to between 1/1024 and 1024 times the base
		// distance.
		zoom = std::clamp(zoom, -10.0f, 10.0f);

		if (KeyDown(SDLK_UP)) pitch += step;
		if (KeyDown(SDLK_DOWN)) pitch -= step;
		if (KeyDown(SDLK_LEFT)) yaw += step;
		if (KeyDown(SDLK_RIGHT)) yaw -= step;
		pitch += m_inputs.rotateViewLeft->value * step;
		yaw -= m_inputs.rotateViewUp->value * step;
		if (rightDown) {
			yaw += dx * kMouseDegrees;
			// Pitch may pass 90 degrees here; SetupCamera clamps it before building the view.
			pitch += dy * kMouseDegrees;
		}
	}

	void ModelViewerWidget::ToggleFlyMode()
	{
		flyMode = !flyMode;
		m_input->SetCapturingMouse(flyMode);
		if (flyMode) {
			// Flying starts from the orbit pose, so in perspective the picture does not jump. The
			// three axes are the rows of the rotation SetupCamera builds from pitch and yaw, and
			// the distance follows the same formula. With both angles 0, back is (0, 0, 1) and the
			// camera starts at (0, 0, d).
			const float y = yaw * kDegToRad;
			// Clamped here as well, since pitch may have been pushed past the limit after the last
			// SetupCamera.
			const float p = std::clamp(pitch, -90.0f, 90.0f) * kDegToRad;
			const float d = baseDistance * std::pow(2.0f, zoom) * m_fitFactor;
			const vector3f right(std::cos(y), 0.0f, std::sin(y));
			const vector3f up(std::sin(y) * std::sin(p), std::cos(p), -std::cos(y) * std::sin(p));
			const vector3f back(-std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p));
			flyOrientation = matrix3x3f::FromVectors(right, up, back);
			flyPosition = d * back;
		} else {
			// The flown position is not carried over: the orbit camera returns to its starting
			// distance and angles.
			ResetCamera();
		}
	}

	float ModelViewerWidget::FitFactor(float w, float h) const
	{
		// At 1.5 radii the model's sphere only just fits the 85 degree view, and the toolbar at the
		// top and the animation bar at the bottom hide a strip of the image: the camera backs off
		// until the sphere fits the part of the image between them, with a few pixels to spare.
		if (!(modelRadius > 0.0f) || !(baseDistance > 0.0f) || w < 1.0f || h < 1.0f)
			return 1.0f;
		const ImGuiStyle &style = ImGui::GetStyle();
		const float spare = 4.0f;
		const float bar = style.WindowPadding.y + ImGui::GetFrameHeightWithSpacing() + spare;
		const float side = style.WindowPadding.x + spare;
		const float tanHalf = std::tan(42.5f * kDegToRad);
		// The share of the half height left free by the bar, never less than one half, so a tiny
		// viewport cannot push the camera away without limit. Height 600 with a bar of 30 gives
		// 270 / 300 = 0.9; height 100 with the same bar gives 0.5 instead of 0.4.
		const float freeUp = std::max(0.5f * h - bar, 0.25f * h) / (0.5f * h);
		const float freeSide = std::max(0.5f * w - side, 0.25f * w) / (0.5f * w);
		const float tanFit = std::min(tanHalf * freeUp, tanHalf * (w / h) * freeSide);
		// A sphere touches the edge of a view cone at radius / sin(half angle), not radius / tan,
		// because its outline lies in front of its centre. With 0.9 of the height free and a wide
		// window, tanFit is about 0.825 and the distance about 1.57 radii, a factor of about 1.05
		// on the base of 1.5.
		const float fitDistance = modelRadius / std::sin(std::atan(tanFit));
		// Never below 1, so the fit can only move the camera back from the base distance.
		return std::max(1.0f, fitDistance / baseDistance);
	}

	void ModelViewerWidget::SetupCamera()
	{
		m_renderer->SetTransform(matrix4x4f::Identity());
		// At least one pixel each way, as both are divided by or into below.
		const float w = float(std::max(GetViewportWidth(), 1)), h = float(std::max(GetViewportHeight(), 1));
		if (orthographic) {
			// Here zoom is a linear scale: the image spans w * zoom / 10 units, so 800 pixels at
			// zoom 5 show 400 units. Zero, the value after a reset, would divide by zero and a
			// negative one would mirror the image, so both are replaced, and the replacement is
			// kept in the member.
			if (!(zoom > 0.0f)) zoom = 0.01f;
			matrix4x4f proj;
			proj[0] = 2.0f / (w * zoom / 10.0f);
			proj[5] = 2.0f / (h * zoom / 10.0f);
			proj[10] = 0.0000100000098f;
			proj[14] = 1.0000011f;
			proj[15] = 1.0f;
			m_renderer->SetProjection(proj);
		} else {
			m_renderer->SetPerspectiveProjection(85.0f, w / h, 0.1f, 100000.0f);
			// Stored because ToggleFlyMode needs it too. It must be set before the distance is
			// computed below.
			m_fitFactor = FitFactor(w, h);
		}

		if (flyMode) {
			const vector3f right = flyOrientation.Column(0), up = flyOrientation.Column(1), back = flyOrientation.Column(2);
			// The view is the inverse of the camera's pose. For perpendicular unit axes that is
			// the transpose, so they become rows, and the position enters as negated dot products.
			// With unturned axes at (0, 0, 10) the translation is (0, 0, -10).
			matrix4x4f view = matrix4x4f::Identity();
			view.At(0, 0) = right.x, view.At(0, 1) = right.y, view.At(0, 2) = right.z;
			view.At(1, 0) = up.x, view.At(1, 1) = up.y, view.At(1, 2) = up.z;
			view.At(2, 0) = back.x, view.At(2, 1) = back.y, view.At(2, 2) = back.z;
			view.SetTranslate(vector3f(-right.Dot(flyPosition), -up.Dot(flyPosition), -back.Dot(flyPosition)));
			m_viewMatrix = view;
		} else {
			// Written back to the member, so turning further at a pole does not build up an excess
			// that must be undone first.
			pitch = std::clamp(pitch, -90.0f, 90.0f);
			// The orthographic projection already contains the zoom, and distance does not change
			// the size of the image there, so the plain base distance is used.
			const float d = orthographic ? baseDistance : baseDistance * std::pow(2.0f, zoom) * m_fitFactor;
			// Read from the right: the yaw is applied first, then the pitch, then the push away
			// from the camera. ToggleFlyMode depends on this order.
			m_viewMatrix = matrix4x4f::Translation(0.0f, 0.0f, -d) * matrix4x4f::RotateXMatrix(pitch * kDegToRad) *
				matrix4x4f::RotateYMatrix(yaw * kDegToRad);
		}
	}

	// ---- overlay

	void ModelViewerWidget::OnDraw()
	{
		// Leaves before the signals too, so the menus and controls added by listeners disappear
		// together with the widget's own.
		if (overlayHidden) return;
		DrawMenus();
		onDrawMenus.emit();
		ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
		DrawViewControls();
		onDrawControls.emit();
		DrawAnimationBar();
	}

	void ModelViewerWidget::DrawMenus()
	{
		if (Draw::BeginPopupButton("Options")) {
			ImGui::Checkbox("Show Scale Model", &showScaleModel);
			if (ImGui::Checkbox("Show Collision Mesh", &showCollisionMesh))
				showBoundingBox = showCollisionMesh;
			ImGui::Checkbox("Show Geometry Bounds", &showGeometryBounds);
			if (ImGui::Checkbox("Show Tags", &showTags))
				showDocking = showTags;
			ImGui::EndPopup();
		}
		ImGui::SameLine();

		// Without animations and patterns the popup would be empty, so its button is left out.
		// SameLine has already been called, so whatever follows still joins the row.
		if (!m_model || (m_animations.empty() && !m_patternsSupported)) return;
		if (Draw::BeginPopupButton("Model")) {
			ImGui::Dummy(ImVec2(150.0f, 0.0f));
			if (!m_animations.empty()) {
				ImGui::TextUnformatted("Animation");
				ImGui::Spacing();
				ImGui::SetNextItemWidth(-1.0f);
				if (ImGui::BeginCombo("##Animation", m_currentAnimation ? m_currentAnimation->GetName().c_str() : "")) {
					for (SceneGraph::Animation *anim : m_animations) {
						// Choosing another animation stops the old one and starts the new one,
						// even if the old one was paused. Choosing the current one again changes
						// nothing.
						if (ImGui::Selectable(anim->GetName().c_str(), anim == m_currentAnimation) && anim != m_currentAnimation) {
							if (m_currentAnimation) {
								const int old = m_model->FindAnimationIndex(m_currentAnimation);
								if (old >= 0) m_model->SetAnimationActive(unsigned(old), false);
							}
							const int next = m_model->FindAnimationIndex(anim);
							if (next >= 0) m_model->SetAnimationActive(unsigned(next), true);
							m_currentAnimation = anim;
						}
					}
					ImGui::EndCombo();
				}
				ImGui::Spacing();
			}
			if (m_patternsSupported) {
				ImGui::TextUnformatted("Pattern");
				ImGui::Spacing();
				// The bounds check covers an empty pattern list, for which index 0 is already out
				// of range.
				const char *preview = m_selectedPattern < m_patternNames.size() ? m_patternNames[m_selectedPattern].c_str() : "";
				if (ImGui::BeginCombo("##Pattern", preview)) {
					for (uint32_t i = 0; i < m_patternNames.size(); ++i) {
						if (ImGui::Selectable(m_patternNames[i].c_str(), i == m_selectedPattern) && i != m_selectedPattern) {
							m_selectedPattern = i;
							m_model->SetPattern(i);
						}
					}
					ImGui::EndCombo();
				}
				ImGui::Spacing();
				ImGui::TextUnformatted("Pattern Colors");
				ImGui::Spacing();
				if (ImGui::Button("Set Random Colors", ImVec2(-1.0f, 0.0f)))
					SetRandomColors();
				bool changed = Draw::ColorEdit("##Color 1", &colors[0]);
				// The bitwise form calls the editor every time; a short-circuiting "||" would
				// leave out the remaining editors in a frame where an earlier one changed.
				changed |= Draw::ColorEdit("##Color 2", &colors[1]);
				changed |= Draw::ColorEdit("##Color 3", &colors[2]);
				if (changed) m_model->SetColors(colors);
			}
			ImGui::EndPopup();
		}
		ImGui::SameLine();
	}

	void ModelViewerWidget::DrawViewControls()
	{
		ImGui::SameLine();
		const ImVec4 active = ImGui::GetStyle().Colors[ImGuiCol_ButtonActive];
		// Zero spacing joins the two grid buttons into one group. The pop below stands outside the
		// condition, so the style stack stays balanced whether or not the second button is drawn.
		ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
		Draw::ToggleButton("\xEF\x83\x8B##Grid", &showGrid, active); // U+F0CB
		if (showGrid) {
			ImGui::SameLine();
			Draw::ToggleButton("\xEF\x83\x8A##VerticalGrid", &verticalGrids, active); // U+F0CA
		}
		ImGui::PopStyleVar();
		ImGui::SameLine();

		ImGui::SetNextItemWidth(ImGui::CalcTextSize("1000m").x + ImGui::GetFrameHeightWithSpacing());
		const std::string preview = fmt::format("{}m", int(gridSpacing));
		if (ImGui::BeginCombo("##Grid Mode", preview.c_str())) {
			for (float spacing : { 1.0f, 10.0f, 100.0f, 1000.0f }) {
				const std::string label = fmt::format("{}m", int(spacing));
				if (ImGui::Selectable(label.c_str(), false)) gridSpacing = spacing;
			}
			ImGui::EndCombo();
		}
		ImGui::SameLine();
		ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
		ImGui::SameLine();
		ImGui::TextUnformatted("\xEF\x80\xA3"); // U+F023
		ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
		const std::vector<std::string> &names = GetLightPresetNames();
		const std::string &current = names[std::clamp(lightPreset, 0, 2)];
		ImGui::SetNextItemWidth(ImGui::CalcTextSize(current.c_str()).x + 2.0f * ImGui::GetFrameHeightWithSpacing());
		if (ImGui::BeginCombo("##Lights", current.c_str())) {
			for (int i = 0; i < int(names.size()); ++i)
				if (ImGui::Selectable(names[i].c_str(), i == lightPreset)) lightPreset = i;
			ImGui::EndCombo();
		}
	}

	void ModelViewerWidget::DrawAnimationBar()
	{
		if (m_animations.empty() || !m_model || !m_currentAnimation) return;
		ImGui::NewLine();
		// Moves down to one row above the bottom edge. FitFactor keeps a strip of about this
		// height free, so a taller bar needs a change there as well.
		ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing());
		const int index = m_model->FindAnimationIndex(m_currentAnimation);
		bool playing = index >= 0 && m_model->GetAnimationActive(unsigned(index));
		const ImVec4 active = ImGui::GetStyle().Colors[ImGuiCol_ButtonActive];
		// ImGui builds the identity from the part starting at "###" alone, so the button stays the
		// same item when its icon changes between play and pause.
		const char *label = playing ? "\xEF\x81\x95###Play/Pause" : "\xEF\x81\x96###Play/Pause"; // U+F055, U+F056
		// The button comes first in the condition, so it is drawn even when the index is invalid;
		// only its effect is then dropped.
		if (Draw::ToggleButton(label, &playing, active) && index >= 0)
			m_model->SetAnimationActive(unsigned(index), playing);
		ImGui::SameLine();
		ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x);
		float progress = float(m_currentAnimation->GetProgress());
		if (ImGui::SliderFloat("##AnimProgress", &progress, 0.0f, 1.0f, "%.3f")) {
			m_currentAnimation->SetProgress(progress);
			// Applied at once, because OnUpdate skips a paused animation and the model would
			// otherwise not follow the slider.
			m_currentAnimation->Interpolate();
		}
	}

} // namespace Editor
