#pragma once
// Small meshes and an independent ray-triangle test (Moller-Trumbore in double precision) that
// the collision tests check the trees against.

#include "collider/CollisionMeshTree.h"
#include "core/vector3.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace CollisionTest {

	struct Mesh {
		std::vector<vector3f> vertices;
		std::vector<uint32_t> indices;
		std::vector<uint32_t> flags;

		int NumTris() const { return int(indices.size() / 3); }
		void Add(uint32_t a, uint32_t b, uint32_t c, uint32_t flag = 0)
		{
			indices.insert(indices.end(), { a, b, c });
			flags.push_back(flag);
		}
		std::unique_ptr<CollisionMeshTree> Build() const
		{
			return std::make_unique<CollisionMeshTree>(int(vertices.size()), NumTris(), vertices, indices, flags);
		}
	};

	// A box from lo to hi with outward-facing triangles. Vertex i has x = hi.x when bit 0 is set,
	// y = hi.y for bit 1, z = hi.z for bit 2. Each face is split along the diagonal that joins
	// its two corners with both other coordinates low, or both high.
	inline Mesh Box(const vector3f &lo, const vector3f &hi, uint32_t flag = 0)
	{
		Mesh m;
		for (uint32_t i = 0; i < 8; ++i)
			m.vertices.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
		const vector3f centre = (lo + hi) * 0.5f;
		for (int axis = 0; axis < 3; ++axis) {
			const int b1 = (axis + 1) % 3, b2 = (axis + 2) % 3;
			for (uint32_t side = 0; side < 2; ++side) {
				auto corner = [&](uint32_t u, uint32_t v) { return (side << axis) | (u << b1) | (v << b2); };
				const uint32_t q[4] = { corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1) };
				for (const auto &t : { std::array<uint32_t, 3> { q[0], q[1], q[2] }, std::array<uint32_t, 3> { q[0], q[2], q[3] } }) {
					const vector3f &p0 = m.vertices[t[0]], &p1 = m.vertices[t[1]], &p2 = m.vertices[t[2]];
					const vector3f n = (p1 - p0).Cross(p2 - p0);
					if (n.Dot((p0 + p1 + p2) * (1.0f / 3.0f) - centre) < 0.0f)
						m.Add(t[0], t[2], t[1], flag);
					else
						m.Add(t[0], t[1], t[2], flag);
				}
			}
		}
		return m;
	}

	inline Mesh Cube(float half, uint32_t flag = 0) { return Box(vector3f(-half), vector3f(half), flag); }

	// Ring of radius R around the z axis with a tube of radius r; triangle t gets flag t % 7.
	inline Mesh Torus(float R, float r, int nu, int nv)
	{
		Mesh m;
		const double tau = 6.283185307179586;
		for (int i = 0; i < nu; ++i)
			for (int j = 0; j < nv; ++j) {
				const double u = tau * i / nu, v = tau * j / nv;
				m.vertices.emplace_back(float((R + r * std::cos(v)) * std::cos(u)), float((R + r * std::cos(v)) * std::sin(u)),
					float(r * std::sin(v)));
			}
		auto at = [&](int i, int j) { return uint32_t((i % nu) * nv + (j % nv)); };
		for (int i = 0; i < nu; ++i)
			for (int j = 0; j < nv; ++j) {
				m.Add(at(i, j), at(i + 1, j), at(i + 1, j + 1), uint32_t(m.NumTris() % 7));
				m.Add(at(i, j), at(i + 1, j + 1), at(i, j + 1), uint32_t(m.NumTris() % 7));
			}
		return m;
	}

	// Distance t > 0 at which origin + t dir crosses the triangle, if it does.
	inline std::optional<double> RayTriangle(const vector3d &o, const vector3d &d, const vector3d &p0,
		const vector3d &p1, const vector3d &p2)
	{
		const vector3d e1 = p1 - p0, e2 = p2 - p0;
		const vector3d p = d.Cross(e2);
		const double det = e1.Dot(p);
		if (std::fabs(det) < 1e-15)
			return std::nullopt;
		const vector3d s = o - p0;
		const double u = s.Dot(p) / det;
		if (u < 0.0 || u > 1.0)
			return std::nullopt;
		const vector3d q = s.Cross(e1);
		const double v = d.Dot(q) / det;
		if (v < 0.0 || u + v > 1.0)
			return std::nullopt;
		const double t = e2.Dot(q) / det;
		if (t <= 0.0)
			return std::nullopt;
		return t;
	}

	struct OracleHit {
		int tri = -1;
		double dist = 0.0;
	};

	// Nearest triangle of the mesh crossed before maxDist, by testing every triangle.
	inline OracleHit NearestHit(const Mesh &m, const vector3d &o, const vector3d &d, double maxDist)
	{
		OracleHit best;
		best.dist = maxDist;
		for (int t = 0; t < m.NumTris(); ++t) {
			const auto hit = RayTriangle(o, d, vector3d(m.vertices[m.indices[3 * t]]),
				vector3d(m.vertices[m.indices[3 * t + 1]]), vector3d(m.vertices[m.indices[3 * t + 2]]));
			if (hit && *hit < best.dist) {
				best.tri = t;
				best.dist = *hit;
			}
		}
		return best;
	}

	inline vector3d RandomUnit(std::mt19937 &rng)
	{
		std::normal_distribution<double> n;
		for (;;) {
			const vector3d v(n(rng), n(rng), n(rng));
			if (v.Length() > 1e-6)
				return v.Normalized();
		}
	}

} // namespace CollisionTest
