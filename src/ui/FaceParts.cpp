/*
 * Keeps the face images in memory, picks parts for a seed and paints them into a portrait. Init
 * walks the facegen directories, counts species and races at once and orders jobs that load the
 * images; a job hands its parts to s_store when it finishes. PickFaceParts turns descriptor fields
 * into indices and BuildFaceImage blits the parts they name. Both go through the same mask query,
 * so an index finds its part as long as the store does not change in between. Until the jobs have
 * finished, counts may be short.
 */
#include "ui/FaceParts.h"

#include "core/Job.h"
#include "core/JobClient.h"
#include "core/Log.h"
#include "core/Random.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSystem.h"
#include "graphics/Surface.h"

#include <SDL_surface.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

	struct Part {
		uint32_t mask;
		SDLSurfacePtr surface;
	};

	struct Store {
		std::vector<std::pair<int32_t, int32_t>> species; // (races, genders)
		std::vector<Part> lists[FaceParts::NUM_KINDS];
		SDLSurfacePtr background;
	};

	std::unique_ptr<Store> s_store;
	// Jobs of a store that has since been released must not fill its successor.
	uint64_t s_generation = 0;

	// Mask layout: genders in bits 0 to 5, races in bits 6 to 21, species in bits 22 to 31.
	// Species 1, race 2, gender 0 gives 0x00800101. The kMax limits must fit these 6, 16 and 10
	// bits, or a shift runs out of its field.
	constexpr uint32_t kAllGenders = 0x0000003Fu;
	constexpr uint32_t kAllRaces = 0x003FFFC0u;
	constexpr uint32_t kAllSpecies = 0xFFC00000u;

	uint32_t SpeciesBits(int species) { return species < 0 ? kAllSpecies : 1u << (22 + species); }
	uint32_t RaceBits(int race) { return race < 0 ? kAllRaces : 1u << (6 + race); }

	// False for an index outside the limits (no part can match it).
	bool QueryMask(int species, int race, int gender, uint32_t &mask)
	{
		if (species < -1 || species >= FaceParts::kMaxSpecies || race < -1 || race >= FaceParts::kMaxRaces ||
			gender < -1 || gender >= FaceParts::kMaxGenders)
			return false;
		mask = SpeciesBits(species) | RaceBits(race) | (gender < 0 ? kAllGenders : 1u << gender);
		return true;
	}

	// Loads the images of one directory whose names start with the prefix. OnRun gathers them in
	// m_parts without touching s_store; OnFinish moves them over if the store the job was created
	// for still stands.
	class ScanPartJob : public Job {
	public:
		ScanPartJob(FaceParts::PartKind kind, int species, int race, std::string dir, std::string prefix) :
			m_kind(kind), m_species(species), m_race(race), m_dir(std::move(dir)), m_prefix(std::move(prefix)),
			m_generation(s_generation) {}

		void OnRun() override
		{
			const uint32_t base = SpeciesBits(m_species) | RaceBits(m_race);
			for (FileSystem::FileEnumerator e(FileSystem::gameDataFiles, m_dir, 0); !e.Finished(); e.Next()) {
				const std::string name = e.Current().GetName();
				if (name.compare(0, m_prefix.size(), m_prefix) != 0)
					continue;
				const std::string &path = e.Current().GetPath();
				uint32_t genders = kAllGenders;
				if (!ReadGenders(name.c_str() + m_prefix.size(), genders)) {
					Log::LogPrintf(Log::Severity::Info, "Gender out of range: %s\n", path);
					continue;
				}
				SDLSurfacePtr surface = LoadSurfaceFromFile(path);
				if (!surface) {
					Log::LogPrintf(Log::Severity::Info, "Failed to load image %s\n", path);
					continue;
				}
				m_parts.push_back(Part { base | genders, std::move(surface) });
			}
		}

		void OnFinish() override
		{
			if (!s_store || m_generation != s_generation)
				return;
			std::vector<Part> &list = s_store->lists[m_kind];
			for (Part &p : m_parts)
				list.push_back(std::move(p));
		}

	protected:
		virtual bool ReadGenders(const char *, uint32_t &genders)
		{
			genders = kAllGenders;
			return true;
		}

	private:
		FaceParts::PartKind m_kind;
		int m_species;
		int m_race;
		std::string m_dir;
		std::string m_prefix;
		uint64_t m_generation;
		std::vector<Part> m_parts;
	};

	class ScanGenderedPartJob : public ScanPartJob {
	public:
		using ScanPartJob::ScanPartJob;

	protected:
		bool ReadGenders(const char *afterPrefix, uint32_t &genders) override
		{
			bool valid = false;
			const int gender = FaceParts::GenderFromName(afterPrefix, valid);
			if (!valid)
				return false;
			genders = gender < 0 ? kAllGenders : 1u << gender;
			return true;
		}
	};

	// Turns a field into an index below n, or -1 if there is nothing to choose from. An unset
	// field takes the random output; a set one wraps, so 7 with 3 parts becomes 1.
	int32_t Resolve(int32_t value, uint32_t output, int n)
	{
		if (n <= 0)
			return -1;
		if (value < 0)
			return int32_t(output % uint32_t(n));
		return value % n;
	}

	// A part of full face size covers the whole target and ignores y and xShift. A smaller one is
	// centred horizontally: if 40 pixels narrower than the face, it lands at x = 20, or 21 with a
	// shift of 1. An empty part is skipped, so a kind without images is simply left out.
	void Blit(SDL_Surface *target, const SDLSurfacePtr &part, int y, int xShift = 0)
	{
		if (!part)
			return;
		SDL_Rect dst { 0, 0, part->w, part->h };
		if (part->w != FaceParts::kFaceWidth || part->h != FaceParts::kFaceHeight) {
			dst.x = (FaceParts::kFaceWidth - part->w) / 2 + xShift;
			dst.y = y;
		}
		SDL_BlitSurface(part.Get(), nullptr, target, &dst);
	}

} // namespace

int FaceParts::GenderFromName(const char *afterPrefix, bool &valid)
{
	char *end = nullptr;
	const long n = std::strtol(afterPrefix, &end, 10);
	// A number followed directly by the extension carries no gender, so the part suits all of
	// them: "3.png" gives -1, while "1_3.png" stops at the underscore and gives gender 1.
	if (std::strcmp(end, ".png") == 0) {
		valid = true;
		return -1;
	}
	valid = n >= 0 && n < kMaxGenders;
	return valid ? int(n) : -1;
}

void FaceParts::Init(JobClient *jobs)
{
	Uninit();
	s_store = std::make_unique<Store>();
	// Must precede the creation of the jobs, since each copies the generation for OnFinish to
	// compare. Uninit need not raise it: with no store, OnFinish returns early.
	++s_generation;

	const std::string backgroundPath = "facegen/backgrounds/general.png";
	s_store->background = LoadSurfaceFromFile(backgroundPath);
	if (!s_store->background)
		Log::LogPrintf(Log::Severity::Info, "Failed to load image %s\n", backgroundPath);

	const int dirsOnly = FileSystem::FileEnumerator::IncludeDirectories | FileSystem::FileEnumerator::ExcludeFiles;
	// Without a JobClient the jobs are dropped: species and races are still counted, but the part
	// lists stay empty.
	auto order = [jobs](Job *job) {
		if (jobs)
			jobs->Order(job);
		else
			delete job;
	};

	for (FileSystem::FileEnumerator s(FileSystem::gameDataFiles, "facegen", dirsOnly); !s.Finished(); s.Next()) {
		if (s.Current().GetName().rfind("species_", 0) != 0)
			continue;
		// The index follows the order of enumeration, not the rest of the directory name. The
		// entry itself is added after the inner loop, once its races are counted.
		const int species = int(s_store->species.size());
		if (species >= kMaxSpecies) {
			Log::LogPrintf(Log::Severity::Info, "FaceParts: reached the limit on the number of species\n");
			break;
		}
		int races = 0;
		for (FileSystem::FileEnumerator d(FileSystem::gameDataFiles, s.Current().GetPath(), dirsOnly); !d.Finished(); d.Next()) {
			const std::string name = d.Current().GetName();
			const std::string &path = d.Current().GetPath();
			if (name == "clothes") {
				// Clothes and armour share a directory and are told apart by prefix. Race -1 sets
				// all race bits, so one image serves every race of the species.
				order(new ScanGenderedPartJob(CLOTHES, species, -1, path, "cloth_"));
				order(new ScanPartJob(ARMOUR, species, -1, path, "armour_"));
			} else if (name == "accessories") {
				order(new ScanPartJob(ACCESSORIES, species, -1, path, "acc_"));
			} else if (name.rfind("race_", 0) == 0) {
				if (races < kMaxRaces) {
					order(new ScanGenderedPartJob(HEAD, species, races, path + "/head", "head_"));
					order(new ScanGenderedPartJob(EYES, species, races, path + "/eyes", "eyes_"));
					order(new ScanGenderedPartJob(NOSE, species, races, path + "/nose", "nose_"));
					order(new ScanGenderedPartJob(MOUTH, species, races, path + "/mouth", "mouth_"));
					order(new ScanGenderedPartJob(HAIRSTYLE, species, races, path + "/hair", "hair_"));
					++races;
				} else {
					Log::LogPrintf(Log::Severity::Info, "FaceParts: reached the limit on the number of races\n");
				}
			} else {
				Log::LogPrintf(Log::Severity::Info, "FaceParts: unknown directory '%s'\n", path);
			}
		}
		s_store->species.emplace_back(races, 2);
	}
	Log::LogPrintf(Log::Severity::Info, "Face Generation source images loaded.\n");
}

void FaceParts::Uninit()
{
	s_store.reset();
}

bool FaceParts::IsInitialised() { return s_store != nullptr; }

int FaceParts::NumSpecies() { return s_store ? int(s_store->species.size()) : 0; }

int FaceParts::NumRaces(int species)
{
	if (!s_store || species < 0 || species >= NumSpecies())
		return 0;
	return s_store->species[size_t(species)].first;
}

int FaceParts::NumGenders(int species)
{
	if (!s_store || species < 0 || species >= NumSpecies())
		return 0;
	return s_store->species[size_t(species)].second;
}

// A part counts if its mask holds all bits of the query. Race -1 asks for all race bits, so a head
// scanned for one race does not count, while clothes do.
int FaceParts::NumParts(PartKind kind, int species, int race, int gender)
{
	uint32_t q = 0;
	if (!s_store || kind < 0 || kind >= NUM_KINDS || !QueryMask(species, race, gender, q))
		return 0;
	int n = 0;
	for (const Part &p : s_store->lists[kind])
		n += (p.mask & q) == q;
	return n;
}

// Counts index down over the matching parts, using the same test and order as NumParts, so 0 to
// NumParts - 1 are the indices that find a part; others give an empty surface.
SDLSurfacePtr FaceParts::GetPart(PartKind kind, int species, int race, int gender, int index)
{
	uint32_t q = 0;
	if (!s_store || kind < 0 || kind >= NUM_KINDS || index < 0 || !QueryMask(species, race, gender, q))
		return SDLSurfacePtr();
	for (const Part &p : s_store->lists[kind])
		if ((p.mask & q) == q && index-- == 0)
			return p.surface;
	return SDLSurfacePtr();
}

void FaceParts::PickFaceParts(FaceDescriptor &d, uint32_t seed)
{
	Random rng(&seed, 1);
	uint32_t out[12];
	// All twelve outputs are drawn up front and each has a fixed use, so setting one field does
	// not shift the draws of the others.
	for (uint32_t &o : out)
		o = rng.Int32();

	// Species comes first because the race and gender counts depend on it, and the part counts
	// below depend on all three.
	d.species = Resolve(d.species, out[0], NumSpecies());
	d.race = Resolve(d.race, out[1], NumRaces(d.species));
	d.gender = Resolve(d.gender, out[2], NumGenders(d.species));
	const int s = d.species, r = d.race, g = d.gender;
	// Without a species nothing can match; a query of -1 would mean "for every species".
	auto count = [&](PartKind kind) { return s < 0 ? 0 : NumParts(kind, s, r, g); };
	d.head = Resolve(d.head, out[3], count(HEAD));
	d.eyes = Resolve(d.eyes, out[4], count(EYES));
	d.nose = Resolve(d.nose, out[5], count(NOSE));
	d.mouth = Resolve(d.mouth, out[6], count(MOUTH));
	d.hairstyle = Resolve(d.hairstyle, out[7], count(HAIRSTYLE));
	// An unset accessory becomes index 0 whenever out[8] is even; otherwise out[9] picks it. This
	// is tested before Resolve overwrites the negative value.
	const bool bareFace = d.accessories < 0 && (out[8] & 1) == 0;
	d.accessories = Resolve(d.accessories, out[9], count(ACCESSORIES));
	if (bareFace)
		d.accessories = 0;
	d.clothes = Resolve(d.clothes, out[10], count(CLOTHES));
	d.armour = Resolve(d.armour, out[11], count(ARMOUR));
}

void FaceParts::BuildFaceImage(SDL_Surface *target, const FaceDescriptor &d)
{
	if (!s_store || !target)
		return;
	if (s_store->background)
		Blit(target, s_store->background, 0);
	const int s = d.species, r = d.race, g = d.gender;
	if (s < 0)
		return;
	auto part = [&](PartKind kind, int index) { return GetPart(kind, s, r, g, index); };

	// Later parts cover earlier ones, so the order of these calls is the layering. The numbers are
	// the top rows of parts smaller than the face.
	Blit(target, part(HEAD, d.head), 0);
	// Armour 0 is no armour; an armour that could not be resolved (-1) is none either.
	const bool armoured = d.armour > 0;
	if (!armoured)
		Blit(target, part(CLOTHES, d.clothes), 135);
	Blit(target, part(EYES, d.eyes), 41);
	Blit(target, part(NOSE, d.nose), 89, 1);
	Blit(target, part(MOUTH, d.mouth), 155);
	// Armour takes the place of clothes and also leaves out accessories and hair.
	if (armoured) {
		Blit(target, part(ARMOUR, d.armour), 0);
		return;
	}
	Blit(target, part(ACCESSORIES, d.accessories), 0);
	Blit(target, part(HAIRSTYLE, d.hairstyle), 0);
}
