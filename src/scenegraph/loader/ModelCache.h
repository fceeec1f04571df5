#pragma once
// One master copy of every model asked for, by name, so that each model is read once per run.
// Users that draw a model take their own instance (Model::MakeInstance). Main thread only.

#include <map>
#include <stdexcept>
#include <string>

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {
	class Model;
}

class ModelCache {
public:
	struct ModelNotFoundException : public std::runtime_error {
		ModelNotFoundException() :
			std::runtime_error("Could not find model") {}
	};

	explicit ModelCache(Graphics::Renderer *r) :
		m_renderer(r) {}
	~ModelCache();
	ModelCache(const ModelCache &) = delete;
	ModelCache &operator=(const ModelCache &) = delete;

	// The cached model, loaded (compiled file preferred) on the first request. A definition that
	// loads as nothing (no materials, no LODs) is cached as null. ModelNotFoundException when the
	// model cannot be loaded; nothing is cached then.
	SceneGraph::Model *FindModel(const std::string &name);
	void Flush();

private:
	std::map<std::string, SceneGraph::Model *> m_models;
	Graphics::Renderer *m_renderer;
};
