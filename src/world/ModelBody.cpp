/*
 * Keeps a scene-graph model instance, the collision objects built from it and the frame that lists
 * those objects in step with one another. SetModel makes the instance, and RebuildCollisionMesh
 * then replaces the objects and registers them with the current frame. Later changes of position
 * or orientation go through MoveGeoms, while a change of frame takes the objects out of the old
 * one before they join the new. Frames are given plain pointers, so objects must leave their frame
 * before DeleteGeoms destroys them.
 */
#include "world/ModelBody.h"

#include "collider/CollMesh.h"
#include "collider/CollisionObject.h"
#include "core/SavedGameCorruptException.h"
#include "scenegraph/Animation.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeVisitor.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

namespace {

	uint32_t s_groupCounter = 0;

	// Collects the model's dynamic collision-geometry nodes.
	class DynGeomFinder : public SceneGraph::NodeVisitor {
	public:
		void ApplyCollisionGeometry(SceneGraph::CollisionGeometry &cg) override
		{
			if (cg.IsDynamic())
				results.push_back(&cg);
		}
		std::vector<SceneGraph::CollisionGeometry *> results;
	};

	// Refreshes each dynamic object's node matrix from the animated transforms above its node.
	class DynCollUpdateVisitor : public SceneGraph::NodeVisitor {
	public:
		explicit DynCollUpdateVisitor(std::map<const CollisionObject *, matrix4x4d *> &targets) :
			m_targets(targets) {}

		void ApplyMatrixTransform(SceneGraph::MatrixTransform &m) override
		{
			// Each entry is the product of the transforms from the root down, so the top alone
			// maps the node's space to the model's. Popping after the children keeps a sibling
			// from inheriting this transform.
			const matrix4x4f top = m_stack.empty() ? matrix4x4f::Identity() : m_stack.back();
			m_stack.push_back(top * m.GetTransform());
			m.Traverse(*this);
			m_stack.pop_back();
		}

		void ApplyCollisionGeometry(SceneGraph::CollisionGeometry &cg) override
		{
			CollisionObject *obj = cg.GetCollisionObject();
			if (!obj)
				return;
			auto it = m_targets.find(obj);
			if (it == m_targets.end())
				return;
			const matrix4x4f top = m_stack.empty() ? matrix4x4f::Identity() : m_stack.back();
			*it->second = matrix4x4d(top);
		}

	private:
		std::map<const CollisionObject *, matrix4x4d *> &m_targets;
		std::vector<matrix4x4f> m_stack;
	};

} // namespace

uint32_t ModelBody::NextGroupId()
{
	// The counter starts at 0 and returns to 0 when it overflows. Both cases yield 1, so the id
	// after 4294967295 is 1.
	uint32_t id = s_groupCounter;
	if (id == 0)
		id = 1;
	s_groupCounter = id + 1;
	return id;
}

ModelBody::ModelBody() = default;

ModelBody::ModelBody(const Json &jsonObj, Space *space) :
	Body(jsonObj, space)
{
	using namespace WorldSave;
	const std::string what = "model body";
	const Json &obj = GetObject(jsonObj, "model_body", what);
	m_isStatic = GetBool(obj, "is_static", what);
	const std::string modelName = GetString(obj, "model_name", what);
	const bool colliding = GetBool(obj, "is_colliding", what);
	// m_isStatic is already read here, because SetModel registers the new objects in the frame's
	// static or moving list by that flag. SetColliding follows, since it acts on the objects that
	// SetModel builds.
	SetModel(modelName.c_str());
	SetColliding(colliding);
	if (m_model)
		m_model->LoadFromJson(obj);
}

ModelBody::~ModelBody()
{
	// Out of the frame's container first: it must not keep pointers to the objects.
	SetFrame(kNoFrame);
	DeleteGeoms();
	m_model.reset();
	m_collMesh.Reset();
}

void ModelBody::SetModel(const char *modelName)
{
	m_model.reset();
	// The animation was found in the instance just destroyed, so its pointer must not outlive it.
	m_idleAnimation = nullptr;
	m_modelName = modelName;
	SceneGraph::Model *cached = GameContext::Get().FindModel(m_modelName, true);
	if (!cached) {
		// No model and no placeholder to stand in: the body has neither shape nor collisions.
		RemoveGeomsFromFrame(Frame::GetFrame(GetFrame()));
		DeleteGeoms();
		m_collMesh.Reset();
		return;
	}
	m_model.reset(cached->MakeInstance());
	m_idleAnimation = m_model->FindAnimationByName("idle");
	if (m_idleAnimation)
		m_model->SetAnimationActive(unsigned(m_model->FindAnimationIndex(m_idleAnimation)), true);
	SetClipRadius(m_model->GetBoundingRadius());
	RebuildCollisionMesh();
}

void ModelBody::DeleteGeoms()
{
	m_geom.reset();
	m_dynGeoms.clear();
}

void ModelBody::RemoveGeomsFromFrame(Frame *f)
{
	if (!f || !m_geom)
		return;
	// The flag must still name the list the object was added to, or the removal would look in the
	// wrong one. Dynamic objects are in the moving list whatever the flag says.
	if (m_isStatic)
		f->RemoveStaticGeom(m_geom.get());
	else
		f->RemoveGeom(m_geom.get());
	for (DynGeom &d : m_dynGeoms)
		f->RemoveGeom(d.geom.get());
}

void ModelBody::AddGeomsToFrame(Frame *f)
{
	if (!f || !m_geom)
		return;
	const uint32_t group = NextGroupId();
	m_geom->SetGroup(int32_t(group));
	for (DynGeom &d : m_dynGeoms)
		d.geom->SetGroup(int32_t(group));
	if (m_isStatic)
		f->AddStaticGeom(m_geom.get());
	else
		f->AddGeom(m_geom.get());
	for (DynGeom &d : m_dynGeoms)
		f->AddGeom(d.geom.get());
}

void ModelBody::RebuildCollisionMesh()
{
	Frame *f = Frame::GetFrame(GetFrame());
	// The old objects go while m_collMesh still holds the geometry trees they were built on; only
	// then is the mesh replaced.
	RemoveGeomsFromFrame(f);
	DeleteGeoms();

	m_collMesh = m_model->GetCollisionMesh();
	if (!m_collMesh)
		m_collMesh.Reset(m_model->CreateCollisionMesh().Get());
	SetPhysRadius(m_collMesh->GetRadius());
	const matrix4x4d orient(GetOrient());
	// Passed as a Body pointer, the type Projectile::StaticUpdate casts a contact's user data back
	// to.
	Body *self = this;
	m_geom = std::make_unique<CollisionObject>(m_collMesh->GetGeomTree(), orient, GetPosition(), self);
	if (!m_colliding)
		m_geom->Disable();

	DynGeomFinder finder;
	m_model->GetRoot()->Accept(finder);
	for (const std::unique_ptr<CollisionMeshTree> &tree : m_collMesh->GetDynGeomTrees()) {
		DynGeom d;
		d.geom = std::make_unique<CollisionObject>(tree.get(), orient, GetPosition(), self);
		// Matching by tree pointer ties the scene node to its object. DynCollUpdateVisitor later
		// follows that tie to find which matrix to fill.
		for (SceneGraph::CollisionGeometry *cg : finder.results) {
			if (cg->GetGeomTree() == tree.get()) {
				cg->SetCollisionObject(d.geom.get());
				break;
			}
		}
		if (!m_colliding)
			d.geom->Disable();
		m_dynGeoms.push_back(std::move(d));
	}
	AddGeomsToFrame(f);
}

void ModelBody::SetStatic(bool isStatic)
{
	if (isStatic == m_isStatic)
		return;
	m_isStatic = isStatic;
	Frame *f = Frame::GetFrame(GetFrame());
	// Without a frame the object sits in no list; the flag takes effect when it joins one.
	if (!m_geom || !f)
		return;
	// Only the main object changes list; the dynamic ones stay in the moving list.
	if (isStatic) {
		f->RemoveGeom(m_geom.get());
		f->AddStaticGeom(m_geom.get());
	} else {
		f->RemoveStaticGeom(m_geom.get());
		f->AddGeom(m_geom.get());
	}
}

void ModelBody::SetColliding(bool colliding)
{
	m_colliding = colliding;
	auto apply = [colliding](CollisionObject *o) {
		if (colliding)
			o->Enable();
		else
			o->Disable();
	};
	if (m_geom)
		apply(m_geom.get());
	for (DynGeom &d : m_dynGeoms)
		apply(d.geom.get());
}

void ModelBody::SetFrame(FrameId f)
{
	if (f == GetFrame())
		return;
	RemoveGeomsFromFrame(Frame::GetFrame(GetFrame()));
	Body::SetFrame(f);
	AddGeomsToFrame(Frame::GetFrame(f));
}

void ModelBody::SetPosition(const vector3d &p)
{
	Body::SetPosition(p);
	MoveGeoms(matrix4x4d(GetOrient()), p);
}

void ModelBody::SetOrient(const matrix3x3d &r)
{
	Body::SetOrient(r);
	MoveGeoms(matrix4x4d(r), GetPosition());
}

void ModelBody::SetOrientAndPosition(const matrix3x3d &r, const vector3d &p)
{
	Body::SetOrient(r);
	Body::SetPosition(p);
	MoveGeoms(matrix4x4d(r), p);
}

void ModelBody::MoveGeoms(const matrix4x4d &m, const vector3d &pos)
{
	if (!m_geom)
		return;
	m_geom->MoveTo(m, pos);
	if (m_dynGeoms.empty())
		return;
	// The visitor writes into each nodeMatrix through these pointers, so m_dynGeoms must not grow
	// while the map is in use. An object whose node is not reached keeps its former matrix.
	std::map<const CollisionObject *, matrix4x4d *> targets;
	for (DynGeom &d : m_dynGeoms)
		targets[d.geom.get()] = &d.nodeMatrix;
	DynCollUpdateVisitor visitor(targets);
	m_model->GetRoot()->Accept(visitor);
	matrix4x4d t = m;
	t.SetTranslate(pos);
	// Read from right to left: the node matrix takes the geometry into model space, then t takes
	// it into the frame's.
	for (DynGeom &d : m_dynGeoms)
		d.geom->MoveTo(t * d.nodeMatrix);
}

void ModelBody::TimeStepUpdate(const float timeStep)
{
	if (!m_model)
		return;
	if (m_idleAnimation) {
		// Dropping the whole part makes the animation loop: progress 0.95 and a 0.2 s step over a
		// duration of 2 s give 1.05, stored as 0.05. Keeping the remainder holds the loop to its
		// timing.
		const double p = m_idleAnimation->GetProgress() + double(timeStep) / m_idleAnimation->GetDuration();
		double whole;
		m_idleAnimation->SetProgress(std::modf(p, &whole));
	}
	m_model->UpdateAnimations();
}

void ModelBody::RenderModel(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	if (!m_model)
		return;
	m_model->GetRenderData().time = GameContext::Get().GetRealTime();
	matrix4x4d b(GetInterpOrient());
	b.SetTranslate(GetInterpPosition());
	// Multiplied in double and narrowed last, so large positions can cancel against the view
	// transform before precision is lost.
	m_model->Render(matrix4x4f(viewTransform * b));
}

void ModelBody::SaveToJson(Json &jsonObj, Space *space)
{
	Body::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	obj["is_static"] = m_isStatic;
	obj["is_colliding"] = m_colliding;
	obj["model_name"] = m_modelName;
	if (m_model)
		m_model->SaveToJson(obj);
	jsonObj["model_body"] = std::move(obj);
}
