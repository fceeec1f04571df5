#pragma once
// The glow of one thruster: a star of crossed quads along the exhaust plus a halo, faded by the
// thrust demanded of it, flickering over time and blended by the view angle.

#include "core/Color.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "scenegraph/Node.h"

namespace SceneGraph {

	class Thruster : public Node {
	public:
		Thruster(Graphics::Renderer *r, bool linear, const vector3f &pos, const vector3f &dir);
		Thruster(const Thruster &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "Thruster"; }
		void Accept(NodeVisitor &v) override;
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override {}

		void SetColor(const Color &c) { m_color = c; }
		const Color &GetColor() const { return m_color; }
		const vector3f &GetDirection() const { return m_dir; }
		const vector3f &GetPosition() const { return m_pos; }
		bool GetLinearOnly() const { return m_linearOnly; }
		float GetGlowFade() const { return m_glowFade; }
		Graphics::Material *GetThrusterMaterial() const { return m_thrusterMaterial.Get(); }
		Graphics::Material *GetGlowMaterial() const { return m_glowMaterial.Get(); }

		// The demand this thruster answers: the exhaust against the linear thrust, or a turn its
		// torque axis serves.
		float CalcPower(const RenderData &rd) const;
		// Flicker in [0, 1] at a time, seeded by the position so neighbours flicker apart.
		float CalcFlicker(double time) const;

		static const char *const THRUSTER_TEXTURE;
		static const char *const GLOW_TEXTURE;

	private:
		RefCountedPtr<Graphics::Material> m_thrusterMaterial;
		RefCountedPtr<Graphics::Material> m_glowMaterial;
		bool m_linearOnly;
		vector3f m_dir;
		vector3f m_pos;
		Color m_color;
		float m_glowFade;
	};

} // namespace SceneGraph
