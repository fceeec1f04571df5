/*
 * Keeps the process-wide tables that find a component pool by type hash, name or id. The hash
 * table owns the pools and the serializer table owns the serializers; the other two hold plain
 * pointers into the first. Init runs the queued functions, whose registrations reach AddPool and
 * AddSerializer, and lookups answer null for an unknown key. Pointers handed out stay good until
 * Uninit.
 */
#include "world/BodyComponent.h"

namespace {

	struct Registry {
		std::map<uint64_t, std::unique_ptr<BodyComponentDB::PoolBase>> poolsByHash;
		std::map<std::string, std::unique_ptr<BodyComponentDB::SerializerBase>> serializersByName;
		std::map<std::string, BodyComponentDB::PoolBase *> poolsByName;
		std::vector<BodyComponentDB::PoolBase *> poolsById;
		uint64_t nextId = 0;
	};

	Registry &GetRegistry()
	{
		static Registry registry;
		return registry;
	}

	// Made on first use: component types register during static initialisation.
	std::vector<std::function<void()>> &InitFunctions()
	{
		static std::vector<std::function<void()>> functions;
		return functions;
	}

} // namespace

BodyComponentDB::PoolBase::~PoolBase() = default;

// The constant result lets a static variable's initialiser make the call.
bool BodyComponentDB::RegisterInitFunction(std::function<void()> init)
{
	InitFunctions().push_back(std::move(init));
	return true;
}

void BodyComponentDB::Init()
{
	for (const std::function<void()> &init : InitFunctions())
		init();
}

void BodyComponentDB::Uninit()
{
	Registry &r = GetRegistry();
	// The pointer tables and the serializers, which point at pools, go before the pools they refer
	// to.
	r.poolsById.clear();
	r.poolsByName.clear();
	r.serializersByName.clear();
	r.poolsByHash.clear();
	// Ids must restart with the emptied vector, or a later Init would give pools ids that no
	// longer match their index.
	r.nextId = 0;
}

BodyComponentDB::PoolBase *BodyComponentDB::GetPoolById(uint64_t id)
{
	Registry &r = GetRegistry();
	return id < r.poolsById.size() ? r.poolsById[id] : nullptr;
}

BodyComponentDB::PoolBase *BodyComponentDB::GetPoolByName(const std::string &name)
{
	Registry &r = GetRegistry();
	auto it = r.poolsByName.find(name);
	return it == r.poolsByName.end() ? nullptr : it->second;
}

BodyComponentDB::SerializerBase *BodyComponentDB::GetSerializer(const std::string &name)
{
	Registry &r = GetRegistry();
	auto it = r.serializersByName.find(name);
	return it == r.serializersByName.end() ? nullptr : it->second.get();
}

size_t BodyComponentDB::GetPoolCount()
{
	return GetRegistry().poolsById.size();
}

BodyComponentDB::PoolBase *BodyComponentDB::FindPoolByHash(uint64_t hash)
{
	Registry &r = GetRegistry();
	auto it = r.poolsByHash.find(hash);
	return it == r.poolsByHash.end() ? nullptr : it->second.get();
}

BodyComponentDB::PoolBase *BodyComponentDB::AddPool(std::unique_ptr<PoolBase> pool)
{
	Registry &r = GetRegistry();
	PoolBase *p = pool.get();
	r.poolsByName.emplace(p->name, p);
	// The index here has to equal componentId, since GetPoolById indexes directly;
	// RegisterComponent therefore takes an id only just before adding its pool.
	r.poolsById.push_back(p);
	r.poolsByHash.emplace(p->typeHash, std::move(pool));
	return p;
}

void BodyComponentDB::AddSerializer(const std::string &name, std::unique_ptr<SerializerBase> serializer, PoolBase *pool)
{
	Registry &r = GetRegistry();
	// A name already taken keeps its serializer; the new one is dropped rather than left dangling.
	auto [it, inserted] = r.serializersByName.emplace(name, std::move(serializer));
	if (inserted)
		pool->serializer = it->second.get();
	// A serializer name other than the pool's own becomes a second name for the pool; a name
	// already present keeps its pool.
	r.poolsByName.emplace(name, pool);
}

uint64_t BodyComponentDB::NextId()
{
	return GetRegistry().nextId++;
}
