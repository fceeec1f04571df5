#pragma once
// The face generator's store of part images and its compositor. Init scans "facegen" of the game
// data for species ("species_*"), their races ("race_*") and the part images of each, loading
// the images on job threads; each job adds its parts on the main thread when it finishes.
// PickFaceParts then resolves a face descriptor (feature indices, negative meaning unset) with a
// seed, and BuildFaceImage layers the chosen parts into a 295 x 285 portrait.
//
// A part's mask says for whom it may be used: bits 0-5 genders 0 to 5, bits 6-21 races 0 to 15,
// bits 22-31 species 0 to 9. The index of a part is its place among the parts of its list that
// match a (species, race, gender) query, where -1 in the query stands for every value.
//
// Main thread only, apart from the jobs' own file reading.

#include "graphics/SDLSurfacePtr.h"

#include <cstdint>

class JobClient;
struct SDL_Surface;

class FaceParts {
public:
	static constexpr int kFaceWidth = 295;
	static constexpr int kFaceHeight = 285;
	static constexpr int kMaxSpecies = 10;
	static constexpr int kMaxRaces = 16;
	static constexpr int kMaxGenders = 6;

	// Any negative value is unset.
	struct FaceDescriptor {
		int32_t species = -1;
		int32_t race = -1;
		int32_t gender = -1;
		int32_t head = -1;
		int32_t eyes = -1;
		int32_t nose = -1;
		int32_t mouth = -1;
		int32_t hairstyle = -1;
		int32_t accessories = -1;
		int32_t clothes = -1;
		int32_t armour = -1;
	};

	enum PartKind {
		HEAD,
		EYES,
		NOSE,
		MOUTH,
		HAIRSTYLE,
		ACCESSORIES,
		CLOTHES,
		ARMOUR,
		NUM_KINDS
	};

	// Creates the store and orders the scanning jobs on jobs (a replaced store is released
	// first). The store fills as the jobs finish; with no jobs (null) it holds only the
	// species found and the background.
	static void Init(JobClient *jobs);
	static void Uninit();
	static bool IsInitialised();

	// Resolves every feature of the descriptor: an unset one is drawn from the seed, a set one
	// wraps into range. A feature with nothing to choose from (no species, no race, no matching
	// part) becomes -1 and is left out of the portrait.
	static void PickFaceParts(FaceDescriptor &desc, uint32_t seed);
	// Draws the portrait of a resolved descriptor onto target (295 x 285).
	static void BuildFaceImage(SDL_Surface *target, const FaceDescriptor &desc);

	static int NumSpecies();
	// 0 for a species that does not exist.
	static int NumRaces(int species);
	static int NumGenders(int species);
	// Parts of a kind that match (species, race, gender), each -1 for all; 0 for an index out of
	// the limits.
	static int NumParts(PartKind kind, int species, int race, int gender);
	static int NumHeads(int s, int r, int g) { return NumParts(HEAD, s, r, g); }
	static int NumEyes(int s, int r, int g) { return NumParts(EYES, s, r, g); }
	static int NumNoses(int s, int r, int g) { return NumParts(NOSE, s, r, g); }
	static int NumMouths(int s, int r, int g) { return NumParts(MOUTH, s, r, g); }
	static int NumHairstyles(int s, int r, int g) { return NumParts(HAIRSTYLE, s, r, g); }
	static int NumAccessories(int s, int r, int g) { return NumParts(ACCESSORIES, s, r, g); }
	static int NumClothes(int s, int r, int g) { return NumParts(CLOTHES, s, r, g); }
	static int NumArmour(int s, int r, int g) { return NumParts(ARMOUR, s, r, g); }

	// The matching part of a kind at index, or null.
	static SDLSurfacePtr GetPart(PartKind kind, int species, int race, int gender, int index);

	// The gender field of a gendered part file name after its prefix: -1 for all genders (the
	// number is followed by exactly ".png"), else the number; valid is false above 5 or below 0.
	static int GenderFromName(const char *afterPrefix, bool &valid);
};
