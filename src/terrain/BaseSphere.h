#pragma once
// The base of the two ways a body's surface is drawn: a level-of-detail sphere of terrain patches
// (GeoSphere, rocky planets and stars) and a textured sphere (gas giants). It holds what both
// share (the body, its terrain, the surface and sky materials, the atmosphere) and the one sphere
// mesh every atmosphere is drawn on. Its static hooks start, update, re-detail and stop every
// sphere; the game calls them on the main thread.

#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "galaxy/SystemBody.h"
#include "terrain/CameraShadow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Terrain;

namespace Graphics {
	class Material;
	class Renderer;
	namespace Drawables {
		class Sphere3D;
	}
} // namespace Graphics

class BaseSphere {
public:
	// The per-frame block of shader data the surface and sky materials receive.
	static constexpr size_t kSphereDataSize = 192;
	static constexpr int kMaxShadows = 3;

	// The terrain the sphere samples; the body's own when none is given. The body outlives the sphere.
	explicit BaseSphere(const SystemBody *body, RefCountedPtr<Terrain> terrain = RefCountedPtr<Terrain>());
	virtual ~BaseSphere();
	BaseSphere(const BaseSphere &) = delete;
	BaseSphere &operator=(const BaseSphere &) = delete;

	virtual void Update() = 0;
	// campos: the camera relative to the body centre in body radii, in the body's orientation;
	// radius: the body radius in metres.
	virtual void Render(Graphics::Renderer *renderer, const matrix4x4d &modelView, vector3d campos, float radius, const std::vector<CameraShadow> &shadows) = 0;
	virtual double GetHeight(const vector3d &p) const = 0; // fraction of the radius at a unit direction
	virtual double GetMaxFeatureHeight() const = 0;
	virtual void Reset() = 0; // throws away everything generated and starts again
	virtual void SetUpMaterials(Graphics::Renderer *renderer) = 0;

	static void Init(Graphics::Renderer *renderer);
	static void Uninit();
	static void UpdateAll();
	static void OnChangeDetailLevel(Graphics::Renderer *renderer);
	// Without a renderer nothing changes.
	static void CreateAtmosphereMesh(Graphics::Renderer *renderer);
	static Graphics::Drawables::Sphere3D *GetAtmosphereMesh() { return s_atmosphereMesh.get(); }

	// Draws the shared mesh as the sky shell, its y axis toward the camera.
	void DrawAtmosphere(Graphics::Renderer *renderer, const matrix4x4d &modelView, const vector3d &campos, double radius, Graphics::Material *material);
	// Hands the frame's shader data to the surface material, and to the sky's when the body has
	// an atmosphere.
	void UpdateMaterialParameters(const matrix4x4d &modelView, const std::vector<CameraShadow> &shadows, const AtmosphereRenderParams &atmosphere, float radius);
	// The block UpdateMaterialParameters hands over: 32-bit floats, the first three shadows.
	static void FillSphereData(float out[kSphereDataSize / 4], const matrix4x4d &modelView, const std::vector<CameraShadow> &shadows,
		const AtmosphereRenderParams &atmosphere, float radius);

	const SystemBody *GetSystemBody() const { return m_sbody; }
	Terrain *GetTerrain() const { return m_terrain.Get(); }
	Graphics::Material *GetSurfaceMaterial() const { return m_surfaceMaterial.Get(); }
	Graphics::Material *GetAtmosphereMaterial() const { return m_atmosphereMaterial.Get(); }
	const AtmosphereRenderParams &GetAtmosphereParameters() const { return m_atmosphereParameters; }

protected:
	const SystemBody *m_sbody;
	RefCountedPtr<Terrain> m_terrain;
	RefCountedPtr<Graphics::Material> m_surfaceMaterial;
	RefCountedPtr<Graphics::Material> m_atmosphereMaterial;
	AtmosphereRenderParams m_atmosphereParameters;

	static std::unique_ptr<Graphics::Drawables::Sphere3D> s_atmosphereMesh;
};
