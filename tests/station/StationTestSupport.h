#pragma once
// What the station tests share: a world fixture whose game context loads the project's models
// (and models the tests write into a scratch data folder in front of the project's), a COLLADA
// writer for station models with any tag names, and a clean-up of the station and city
// registries.

#include "world/WorldTestSupport.h"

#include "core/DetailSettings.h"
#include "galaxy/SystemBody.h"
#include "station/CityOnPlanet.h"
#include "station/SpaceStation.h"
#include "station/SpaceStationType.h"
#include "support/TestData.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace StationTest {

	// A COLLADA scene: one box of half sizes (sx, sy, sz) at the origin and, under it, an empty
	// node per (name, translation).
	inline std::string Dae(double sx, double sy, double sz,
		const std::vector<std::pair<std::string, vector3d>> &empties)
	{
		auto num = [](double v) { return fmt::format("{}", v); };
		std::string pos;
		for (int x : { -1, 1 })
			for (int y : { -1, 1 })
				for (int z : { -1, 1 })
					pos += num(x * sx) + " " + num(y * sy) + " " + num(z * sz) + " ";
		const int quads[6][4] = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
		std::string tris;
		for (const auto &q : quads)
			for (int k : { 0, 1, 2, 0, 2, 3 })
				tris += std::to_string(q[k]) + " ";
		std::string nodes;
		for (const auto &e : empties)
			nodes += fmt::format(R"(      <node id="{0}" name="{0}" type="NODE"><translate sid="location">{1} {2} {3}</translate></node>
)",
				e.first, e.second.x, e.second.y, e.second.z);
		return fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_effects><effect id="hull-fx"><profile_COMMON><technique sid="common"><lambert>
    <diffuse><color>0.8 0.8 0.8 1</color></diffuse></lambert></technique></profile_COMMON></effect></library_effects>
  <library_materials><material id="hull" name="hull"><instance_effect url="#hull-fx"/></material></library_materials>
  <library_geometries><geometry id="box" name="box"><mesh>
    <source id="box-pos"><float_array id="box-pos-a" count="24">{0}</float_array>
      <technique_common><accessor source="#box-pos-a" count="8" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="box-vtx"><input semantic="POSITION" source="#box-pos"/></vertices>
    <triangles material="hull" count="12"><input semantic="VERTEX" source="#box-vtx" offset="0"/><p>{1}</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
    <node id="hull" name="hull" type="NODE">
      <instance_geometry url="#box"><bind_material><technique_common>
        <instance_material symbol="hull" target="#hull"/></technique_common></bind_material></instance_geometry>
{2}    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)",
			pos, tris, nodes);
	}

	// A Wavefront box of half sizes (sx, sy, sz) standing on y = 0.
	inline std::string BoxObj(double sx, double sy, double sz)
	{
		std::string out = "o box\n";
		for (int x : { -1, 1 })
			for (int y : { 0, 2 })
				for (int z : { -1, 1 })
					out += fmt::format("v {} {} {}\n", x * sx, y * sy, z * sz);
		out += "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
		return out;
	}

	class StationFixture : public WorldTest::WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			models.galaxy = WorldTest::GetGalaxy().Get();
			GameContext::Set(&models);
			savedCities = DetailSettings::Process().cities;
		}
		void TearDown() override
		{
			space.reset();
			SpaceStation::Uninit();
			CityOnPlanet::Uninit();
			DetailSettings::Process().cities = savedCities;
			WorldFixture::TearDown();
		}
		// A station model named name in the scratch data: a box with the given empties.
		void WriteStationModel(const std::string &name, const std::vector<std::pair<std::string, vector3d>> &empties)
		{
			data.Write("models/" + name + "/" + name + ".model",
				"material hull\ndiffuse 0.5 0.5 0.5\nlod 100\nmesh " + name + ".dae\ncollision " + name + "_coll.obj\n");
			data.Write("models/" + name + "/" + name + ".dae", Dae(50, 10, 50, empties));
			data.Write("models/" + name + "/" + name + "_coll.obj", BoxObj(50, 5, 50));
		}

		WorldTest::ModelContext models;
		GraphicsTest::GameData data;
		int32_t savedCities = 1;
	};

	// A starport system body of the given kind.
	inline RefCountedPtr<SystemBody> MakePort(SystemBody::BodyType type, uint32_t seed, const std::string &stationType = "")
	{
		RefCountedPtr<SystemBody> b(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
		b->name = "Port";
		b->type = type;
		b->seed = seed;
		b->spaceStationType = stationType;
		return b;
	}

} // namespace StationTest
