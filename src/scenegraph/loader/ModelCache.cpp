/*
 * Loads models on demand and owns them by name until a flush or the destructor deletes them.
 */
#include "scenegraph/loader/ModelCache.h"

#include "core/Log.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"

ModelCache::~ModelCache()
{
	Flush();
}

SceneGraph::Model *ModelCache::FindModel(const std::string &name)
{
	auto it = m_models.find(name);
	if (it != m_models.end()) return it->second;
	SceneGraph::Model *m = nullptr;
	try {
		SceneGraph::Loader loader(m_renderer, false, true);
		m = loader.LoadModel(name);
	} catch (const SceneGraph::LoadingError &e) {
		Log::Info("Model '{}' could not be loaded: {}", name, e.what());
		throw ModelNotFoundException();
	}
	m_models[name] = m;
	return m;
}

void ModelCache::Flush()
{
	// Pointers handed out by FindModel dangle after this; entries cached as null are harmless to
	// delete.
	for (auto &entry : m_models) delete entry.second;
	m_models.clear();
}
