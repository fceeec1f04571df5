#include "galaxy/GalaxyCache.h"

#include "core/Job.h"
#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"

namespace {
	JobQueue *s_asyncJobQueue = nullptr;
	constexpr size_t BATCH_SIZE = 100;
} // namespace

void GalaxyJobs::SetAsyncJobQueue(JobQueue *queue) { s_asyncJobQueue = queue; }
JobQueue *GalaxyJobs::GetAsyncJobQueue() { return s_asyncJobQueue; }

template <>
const char *const SectorCache::CACHE_NAME = "SectorCache";
template <>
const char *const StarSystemCache::CACHE_NAME = "StarSystemCache";

template <>
RefCountedPtr<Sector> SectorCache::Generate(Galaxy *galaxy, const SystemPath &path, SectorCache *cache)
{
	return galaxy->GetGenerator()->GenerateSector(galaxy, path, cache);
}

template <>
RefCountedPtr<StarSystem> StarSystemCache::Generate(Galaxy *galaxy, const SystemPath &path, StarSystemCache *cache)
{
	return galaxy->GetGenerator()->GenerateStarSystem(galaxy, path, cache);
}

namespace {
	// The key a result is listed under: a sector's own coordinates, a system's own path.
	SystemPath KeyOf(const Sector &s) { return s.GetPath(); }
	SystemPath KeyOf(const StarSystem &s) { return s.GetPath(); }
	// The same key from the path the object was generated for.
	SystemPath KeyOfPath(const SystemPath &p, const Sector *) { return p.SectorOnly(); }
	SystemPath KeyOfPath(const SystemPath &p, const StarSystem *) { return p.SystemOnly(); }
} // namespace

template <typename T, typename CompareT>
GalaxyObjectCache<T, CompareT>::~GalaxyObjectCache()
{
	for (Slave *slave : m_slaves)
		slave->m_master = nullptr;
}

template <typename T, typename CompareT>
size_t GalaxyObjectCache<T, CompareT>::GetNumLive() const
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	return m_liveObjects.size();
}

template <typename T, typename CompareT>
RefCountedPtr<T> GalaxyObjectCache<T, CompareT>::GetIfCached(const SystemPath &path)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	auto it = m_liveObjects.find(path);
	if (it == m_liveObjects.end() || !it->second || !it->second->TryIncRefCount())
		return RefCountedPtr<T>();
	RefCountedPtr<T> result(it->second);
	it->second->DecRefCount(); // the pointer holds its own reference now
	return result;
}

template <typename T, typename CompareT>
T *GalaxyObjectCache<T, CompareT>::EnterLive(const SystemPath &key, T *object, RefCountedPtr<T> &live)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	auto [it, inserted] = m_liveObjects.emplace(key, object);
	if (!inserted && it->second != object) {
		if (it->second && it->second->TryIncRefCount()) {
			live = RefCountedPtr<T>(it->second);
			it->second->DecRefCount();
			return it->second;
		}
		// The listed object is dying: its destructor will find the entry changed and leave it.
		it->second = object;
	}
	return object;
}

template <typename T, typename CompareT>
RefCountedPtr<T> GalaxyObjectCache<T, CompareT>::GetCached(const SystemPath &path)
{
	if (RefCountedPtr<T> live = GetIfCached(path)) {
		++m_masterHits;
		return live;
	}
	++m_misses;
	RefCountedPtr<T> made = Generate(m_galaxy, path, this);
	if (!made)
		return made;
	RefCountedPtr<T> live;
	return EnterLive(KeyOf(*made), made.Get(), live) == made.Get() ? made : live;
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::RemoveFromLiveMap(const SystemPath &path, const T *object)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	auto it = m_liveObjects.find(path);
	if (it != m_liveObjects.end() && it->second == object)
		m_liveObjects.erase(it);
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::ClearCache()
{
	for (Slave *slave : m_slaves)
		slave->ClearCache();
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::LogStatistics(bool reset)
{
	Log::LogPrintf(Log::Severity::Info, "%s: misses: %llu, slave hits: %llu, master hits: %llu\n", CACHE_NAME,
		(unsigned long long)m_misses, (unsigned long long)m_slaveHits, (unsigned long long)m_masterHits);
	if (reset)
		m_misses = m_slaveHits = m_masterHits = 0;
}

template <typename T, typename CompareT>
RefCountedPtr<typename GalaxyObjectCache<T, CompareT>::Slave> GalaxyObjectCache<T, CompareT>::NewSlaveCache()
{
	RefCountedPtr<Slave> slave(new Slave(this, RefCountedPtr<Galaxy>(m_galaxy), GalaxyJobs::GetAsyncJobQueue()));
	m_slaves.insert(slave.Get());
	return slave;
}

// One batch of paths generated on a worker; the results enter the caches in OnFinish.
template <typename T, typename CompareT>
class GalaxyObjectCache<T, CompareT>::CacheJob : public Job {
public:
	CacheJob(PathVector paths, Slave *slave, RefCountedPtr<Galaxy> galaxy, CacheFilledCallback callback) :
		m_paths(std::move(paths)),
		m_slave(slave),
		m_master(slave->m_master),
		m_galaxy(std::move(galaxy)),
		m_generator(m_galaxy->GetGenerator()),
		m_callback(std::move(callback))
	{
		m_results.reserve(m_paths.size());
	}

	void OnRun() override
	{
		for (const SystemPath &path : m_paths)
			m_results.push_back(Run(path));
	}

	void OnFinish() override
	{
		m_slave->AddToCache(m_paths, m_results);
		if (m_slave->m_jobs.IsEmpty() && m_callback)
			m_callback();
	}

	void OnCancel() override {}

	RefCountedPtr<T> Run(const SystemPath &path);

private:
	PathVector m_paths;
	std::vector<RefCountedPtr<T>> m_results;
	Slave *m_slave;               // read only in OnFinish: the slave may be gone while OnRun runs
	GalaxyObjectCache *m_master;  // outlives the job, which holds the galaxy
	RefCountedPtr<Galaxy> m_galaxy;
	RefCountedPtr<GalaxyGenerator> m_generator;
	CacheFilledCallback m_callback;
};

// Results are made knowing the master: a result that never becomes live (a duplicate, a
// cancelled job) finds no entry of its own to remove when it dies, and an entered one needs no
// write into it on the main thread.
template <>
RefCountedPtr<Sector> SectorCache::CacheJob::Run(const SystemPath &path)
{
	return m_generator->GenerateSector(m_galaxy.Get(), path, m_master);
}

template <>
RefCountedPtr<StarSystem> StarSystemCache::CacheJob::Run(const SystemPath &path)
{
	return m_generator->GenerateStarSystem(m_galaxy.Get(), path, m_master);
}

template <typename T, typename CompareT>
GalaxyObjectCache<T, CompareT>::Slave::Slave(GalaxyObjectCache *master, RefCountedPtr<Galaxy> galaxy, JobQueue *jobQueue) :
	m_master(master),
	m_galaxy(std::move(galaxy)),
	m_jobQueue(jobQueue),
	m_jobs(jobQueue)
{
}

template <typename T, typename CompareT>
GalaxyObjectCache<T, CompareT>::Slave::~Slave()
{
	if (m_master)
		m_master->m_slaves.erase(this);
	// m_jobs is destroyed after the body: its destructor cancels the outstanding jobs, which never
	// touch this slave again.
	m_objects.clear();
}

template <typename T, typename CompareT>
RefCountedPtr<T> GalaxyObjectCache<T, CompareT>::Slave::GetCached(const SystemPath &path)
{
	auto it = m_objects.find(path);
	if (it != m_objects.end()) {
		if (m_master)
			++m_master->m_slaveHits;
		return it->second;
	}
	if (!m_master)
		return RefCountedPtr<T>();
	RefCountedPtr<T> obj = m_master->GetCached(path);
	if (obj)
		m_objects.emplace(path, obj);
	return obj;
}

template <typename T, typename CompareT>
RefCountedPtr<T> GalaxyObjectCache<T, CompareT>::Slave::GetIfCached(const SystemPath &path)
{
	auto it = m_objects.find(path);
	return it == m_objects.end() ? RefCountedPtr<T>() : it->second;
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::Slave::FillCache(const PathVector &paths, CacheFilledCallback callback)
{
	std::vector<PathVector> batches;
	batches.reserve(paths.size() / BATCH_SIZE + 1);
	batches.emplace_back();
	batches.back().reserve(BATCH_SIZE);
	for (const SystemPath &path : paths) {
		RefCountedPtr<T> live = m_master ? m_master->GetIfCached(path) : RefCountedPtr<T>();
		if (live) {
			m_objects[path] = live;
			continue;
		}
		batches.back().push_back(path);
		if (batches.back().size() >= BATCH_SIZE) {
			batches.emplace_back();
			batches.back().reserve(BATCH_SIZE);
		}
	}
	if (batches.front().empty()) {
		if (callback)
			callback();
		return;
	}
	if (!m_jobQueue) {
		// No background queue: generate here, as the jobs would, and deliver at once.
		for (PathVector &batch : batches) {
			CacheJob job(std::move(batch), this, m_galaxy, CacheFilledCallback());
			job.OnRun();
			job.OnFinish();
		}
		if (callback)
			callback();
		return;
	}
	for (PathVector &batch : batches)
		m_jobs.Order(new CacheJob(std::move(batch), this, m_galaxy, callback));
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::Slave::AddToCache(const PathVector &paths, std::vector<RefCountedPtr<T>> &results)
{
	if (!m_master)
		return;
	for (size_t i = 0; i < results.size(); ++i) {
		if (!results[i])
			continue;
		RefCountedPtr<T> live;
		if (m_master->EnterLive(KeyOfPath(paths[i], results[i].Get()), results[i].Get(), live) != results[i].Get())
			results[i] = std::move(live); // the duplicate gives way to the object already live
	}
	for (size_t i = 0; i < results.size(); ++i)
		if (results[i])
			m_objects.try_emplace(KeyOfPath(paths[i], results[i].Get()), std::move(results[i]));
}

template class GalaxyObjectCache<Sector, SystemPath::LessSectorOnly>;
template class GalaxyObjectCache<StarSystem, SystemPath::LessSystemOnly>;
