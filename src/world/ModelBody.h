#pragma once
// A body shown by its own instance of a scene-graph model and taking part in collisions: one
// collision object for the model's static collision geometry and one per animated (dynamic)
// geometry, registered with the frame's collision container and moved with the body. The model's
// "idle" animation, when it has one, runs with the world's step. Base of dynamic bodies, cargo,
// missiles, ships and stations.

#include "collider/CollMesh.h"
#include "core/RefCounted.h"
#include "world/Body.h"

#include <memory>
#include <string>
#include <vector>

class CollisionObject;

namespace SceneGraph {
	class Animation;
	class Model;
} // namespace SceneGraph

class ModelBody : public Body {
public:
	ModelBody();
	// Body's members, then "model_body"; throws SavedGameCorruptException when it does not fit.
	ModelBody(const Json &jsonObj, Space *space);
	~ModelBody() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::MODELBODY; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::MODELBODY || type == GetType();
	}
	void SetPosition(const vector3d &p) override;
	void SetOrient(const matrix3x3d &r) override;
	// Both at once, moving the collision objects once.
	void SetOrientAndPosition(const matrix3x3d &r, const vector3d &p);
	void SetFrame(FrameId f) override;
	void TimeStepUpdate(const float timeStep) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	// Loads the named model (the placeholder when it is missing) and rebuilds the collision objects.
	void SetModel(const char *modelName);
	void SetStatic(bool isStatic);
	void SetColliding(bool colliding);
	void RenderModel(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform);

	SceneGraph::Model *GetModel() const { return m_model.get(); }
	const std::string &GetModelName() const { return m_modelName; }
	RefCountedPtr<CollMesh> GetCollMesh() const { return m_collMesh; }
	CollisionObject *GetGeom() const { return m_geom.get(); }
	bool IsStatic() const { return m_isStatic; }
	bool IsColliding() const { return m_colliding; }
	size_t GetNumDynGeoms() const { return m_dynGeoms.size(); }
	CollisionObject *GetDynGeom(size_t i) const { return m_dynGeoms[i].geom.get(); }
	// The animated node's transform the dynamic object was last moved with.
	const matrix4x4d &GetDynGeomNodeMatrix(size_t i) const { return m_dynGeoms[i].nodeMatrix; }
	SceneGraph::Animation *GetIdleAnimation() const { return m_idleAnimation; }

	// The next collision group id (never 0); bodies added to a frame take a fresh one each time.
	static uint32_t NextGroupId();

	struct DynGeom {
		std::unique_ptr<CollisionObject> geom;
		matrix4x4d nodeMatrix = matrix4x4d::Identity();
	};

private:
	void RebuildCollisionMesh();
	void DeleteGeoms();
	void AddGeomsToFrame(Frame *f);
	void RemoveGeomsFromFrame(Frame *f);
	void MoveGeoms(const matrix4x4d &m, const vector3d &pos);

	bool m_isStatic = false;
	bool m_colliding = true;
	RefCountedPtr<CollMesh> m_collMesh;
	std::unique_ptr<CollisionObject> m_geom;
	std::string m_modelName;
	std::unique_ptr<SceneGraph::Model> m_model;
	std::vector<DynGeom> m_dynGeoms;
	SceneGraph::Animation *m_idleAnimation = nullptr;
};
