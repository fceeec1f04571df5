#include "galaxy/GalaxyCache.h"

#include "core/Job.h"
#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>

namespace {
	JobQueue *s_asyncJobQueue = nullptr;
	constexpr size_t kBatchSize = 100;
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

	// The paths in sector order (x, then y, then z; paths of one sector in their listed order),
	// when they fill at least a quarter of their bounding box: a counting sort over its cells,
	// a few passes over the list. False, and nothing written, for sparser lists.
	bool SortBySectorInBox(const std::vector<SystemPath> &paths, std::vector<const SystemPath *> &sorted)
	{
		if (paths.empty())
			return false;
		int64_t lo[3] = { INT64_MAX, INT64_MAX, INT64_MAX }, hi[3] = { INT64_MIN, INT64_MIN, INT64_MIN };
		for (const SystemPath &p : paths) {
			const int64_t c[3] = { p.sectorX, p.sectorY, p.sectorZ };
			for (int i = 0; i < 3; ++i) {
				lo[i] = std::min(lo[i], c[i]);
				hi[i] = std::max(hi[i], c[i]);
			}
		}
		const int64_t size[3] = { hi[0] - lo[0] + 1, hi[1] - lo[1] + 1, hi[2] - lo[2] + 1 };
		const int64_t limit = 4 * int64_t(paths.size());
		if (size[0] > limit || size[1] > limit || size[2] > limit || size[0] * size[1] > limit ||
			size[0] * size[1] * size[2] > limit)
			return false;
		auto cell = [&](const SystemPath &p) {
			return size_t(((p.sectorX - lo[0]) * size[1] + (p.sectorY - lo[1])) * size[2] + (p.sectorZ - lo[2]));
		};
		std::vector<uint32_t> start(size_t(size[0] * size[1] * size[2]) + 1, 0);
		for (const SystemPath &p : paths)
			++start[cell(p) + 1];
		for (size_t i = 1; i < start.size(); ++i)
			start[i] += start[i - 1];
		sorted.resize(paths.size());
		for (const SystemPath &p : paths)
			sorted[start[cell(p)]++] = &p;
		return true;
	}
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
	return m_liveObjects.Size();
}

template <typename T, typename CompareT>
RefCountedPtr<T> GalaxyObjectCache<T, CompareT>::GetIfCached(const SystemPath &path)
{
	RefCountedPtr<T> live;
	const SystemPath *one = &path;
	LookUpLive(&one, &one + 1, &live);
	return live;
}

template <typename T, typename CompareT>
T *GalaxyObjectCache<T, CompareT>::EnterLiveLocked(const SystemPath &key, T *object, RefCountedPtr<T> &live)
{
	auto [listed, inserted] = m_liveObjects.TryEmplace(key, object);
	if (!inserted && listed != object) {
		if (listed->TryIncRefCount()) {
			live = RefCountedPtr<T>(listed);
			listed->DecRefCount();
			return listed;
		}
		// The listed object is dying: its destructor will find the entry changed and leave it.
		listed = object;
	}
	return object;
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::EnterLive(SlaveMap &results, std::vector<RefCountedPtr<T>> &dropped)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	for (auto &[key, object] : results) {
		RefCountedPtr<T> live;
		if (EnterLiveLocked(key, object.Get(), live) != object.Get()) {
			dropped.push_back(std::move(object)); // the duplicate gives way to the object already live
			object = std::move(live);
		}
	}
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::LookUpLive(const SystemPath *const *begin, const SystemPath *const *end, RefCountedPtr<T> *out)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	if (m_liveObjects.Empty())
		return;
	for (const SystemPath *const *path = begin; path != end; ++path, ++out) {
		T *listed = m_liveObjects.Find(**path);
		if (listed && listed->TryIncRefCount()) {
			*out = RefCountedPtr<T>(listed);
			listed->DecRefCount(); // the pointer holds its own reference now
		}
	}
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
	std::unique_lock<std::mutex> lock(m_liveLock);
	if (EnterLiveLocked(KeyOf(*made), made.Get(), live) == made.Get())
		return made;
	lock.unlock(); // the duplicate dies on return, and a dying object takes the lock
	return live;
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::RemoveFromLiveMap(const SystemPath &path, const T *object)
{
	std::lock_guard<std::mutex> lock(m_liveLock);
	m_liveObjects.Erase(path, object);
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
		if constexpr (std::is_same_v<T, Sector>) {
			// Every sector keeps a reference to the galaxy. Taken one by one, from every worker at
			// once, they made the galaxy's count the busiest cache line of sector generation.
			m_galaxy->IncRefCount(int32_t(m_paths.size()));
			m_bankedGalaxyReferences = m_paths.size();
		}
		for (const SystemPath &path : m_paths)
			m_results.push_back(Run(path));
		for (; m_bankedGalaxyReferences > 0; --m_bankedGalaxyReferences)
			m_galaxy->DecRefCount(); // not reached while generation makes a sector per path
		// Ready to enter: keyed and sorted here, so that the job pump only splices nodes. A path
		// given twice keeps its first result, as entering them one by one would.
		for (size_t i = 0; i < m_results.size(); ++i)
			if (m_results[i])
				m_entries.try_emplace(m_entries.end(), KeyOfPath(m_paths[i], m_results[i].Get()), std::move(m_results[i]));
	}

	void OnFinish() override
	{
		m_slave->AddToCache(m_entries);
		if (m_slave->m_jobs.IsEmpty() && m_callback)
			m_callback();
	}

	void OnCancel() override {}

	RefCountedPtr<T> Run(const SystemPath &path);

private:
	PathVector m_paths;
	std::vector<RefCountedPtr<T>> m_results;
	SlaveMap m_entries; // the results by key, made in OnRun
	size_t m_bankedGalaxyReferences = 0; // counted in OnRun, not yet handed to a sector
	Slave *m_slave; // read only in OnFinish: the slave may be gone while OnRun runs
	GalaxyObjectCache *m_master; // outlives the job, which holds the galaxy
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
	if (m_bankedGalaxyReferences == 0)
		return m_generator->GenerateSector(m_galaxy.Get(), path, m_master);
	--m_bankedGalaxyReferences;
	return m_generator->GenerateSector(RefCountedPtr<Galaxy>::Adopt(m_galaxy.Get()), path, m_master);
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
void GalaxyObjectCache<T, CompareT>::Slave::FillCache(const PathVector &listed, CacheFilledCallback callback)
{
	// Batches of neighbouring sectors: each job's results then enter this slave's table one
	// after another (see AddToCache), where batches whose keys interleave put every result in
	// from the root, the job pump's biggest cost. The game lists its blocks in order already.
	std::vector<const SystemPath *> paths;
	const bool inOrder = std::is_sorted(listed.begin(), listed.end(), SystemPath::LessSectorOnly());
	if (inOrder || !SortBySectorInBox(listed, paths)) {
		paths.resize(listed.size());
		for (size_t i = 0; i < listed.size(); ++i)
			paths[i] = &listed[i];
	}
	// A full batch is ordered at once, so that workers start while the rest of the list is
	// still being looked up. Nothing a job does reaches this slave before the job pump runs, so
	// ordering early changes no result.
	PathVector batch;
	batch.reserve(kBatchSize);
	size_t ordered = 0;
	auto order = [&] {
		if (!m_jobQueue) {
			// No background queue: generate here, as the jobs would, and deliver at once.
			CacheJob job(std::move(batch), this, m_galaxy, CacheFilledCallback());
			job.OnRun();
			job.OnFinish();
		} else {
			m_jobs.Order(new CacheJob(std::move(batch), this, m_galaxy, callback));
		}
		++ordered;
		batch = PathVector();
		batch.reserve(kBatchSize);
	};

	// The live table is looked up a batch's worth of paths per lock: workers making star systems
	// look sectors up in it too, and should not wait for the whole list.
	std::vector<RefCountedPtr<T>> live;
	for (size_t start = 0; start < paths.size(); start += kBatchSize) {
		const size_t end = std::min(paths.size(), start + kBatchSize);
		live.assign(end - start, RefCountedPtr<T>());
		if (m_master)
			m_master->LookUpLive(paths.data() + start, paths.data() + end, live.data());
		for (size_t i = start; i < end; ++i) {
			if (RefCountedPtr<T> &object = live[i - start]) {
				m_objects[*paths[i]] = std::move(object);
				continue;
			}
			batch.push_back(*paths[i]);
			if (batch.size() >= kBatchSize)
				order();
		}
	}
	if (ordered == 0 && batch.empty()) {
		// Every path was live: no job.
		if (callback)
			callback();
		return;
	}
	// The last batch is ordered even when empty: its job is the one that calls back when the
	// list was a whole number of batches.
	order();
	if (!m_jobQueue && callback)
		callback();
}

template <typename T, typename CompareT>
void GalaxyObjectCache<T, CompareT>::Slave::AddToCache(Map &results)
{
	if (!m_master)
		return;
	std::vector<RefCountedPtr<T>> dropped;
	m_master->EnterLive(results, dropped);
	// In key order, each node goes in just after the one before it when no key of the table lies
	// between them (paths listed in key order, as the game lists a block of sectors), and is
	// placed from the root otherwise. An entry already in this slave's table stays.
	auto hint = m_objects.end();
	while (!results.empty()) {
		const auto placed = m_objects.insert(hint, results.extract(results.begin()));
		hint = std::next(placed);
	}
}

template class GalaxyObjectCache<Sector, SystemPath::LessSectorOnly>;
template class GalaxyObjectCache<StarSystem, SystemPath::LessSystemOnly>;
