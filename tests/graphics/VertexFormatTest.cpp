/*
 * Checks how a set of vertex attributes becomes a memory layout, and how such a layout is
 * validated, compared and hashed. FromAttribSet turns attribute bits into entries with a format, a
 * shader location and an offset, plus a binding with the stride; Validate then looks for
 * overlapping locations and bindings that are not enabled. Several tests start from a generated
 * description and edit single fields to reach one particular result.
 */
#include "graphics/VertexFormatDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace Graphics;

TEST(VertexFormatDesc, FromAttribSetLaysOutPositionColourUv)
{
	const VertexFormatDesc d = VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR | VertexAttrib::UV0);
	ASSERT_EQ(d.GetNumAttribs(), 3);
	EXPECT_EQ(d.attribs[0].format, VertexAttribFormat::FLOAT3);
	EXPECT_EQ(d.attribs[0].location, 0);
	EXPECT_EQ(d.attribs[0].GetOffset(), 0u);
	EXPECT_EQ(d.attribs[1].format, VertexAttribFormat::UBYTE4_NORM);
	// Locations are fixed for each attribute, so leaving out the normal leaves a gap: 0, 2, 3.
	EXPECT_EQ(d.attribs[1].location, 2);
	// The offset sits above the low four bits, which hold the binding index. Colour follows 12
	// bytes of position in binding 0, so the value is 12 << 4 = 192.
	EXPECT_EQ(d.attribs[1].packed, 12 << 4);
	EXPECT_EQ(d.attribs[2].format, VertexAttribFormat::FLOAT2);
	EXPECT_EQ(d.attribs[2].location, 3);
	EXPECT_EQ(d.attribs[2].GetOffset(), 16u);
	// 12 bytes of position, 4 of colour and 8 of texture coordinates make 24.
	EXPECT_EQ(d.bindings[0].stride, 24);
	EXPECT_EQ(d.bindings[0].enabled, 1);
	EXPECT_EQ(d.bindings[0].rate, 0);
	EXPECT_EQ(d.GetNumBindings(), 1);
	int bindings = -1;
	EXPECT_EQ(d.Validate(bindings), VertexFormatDesc::ValidateResult::Valid);
	EXPECT_EQ(bindings, 1);
}

TEST(VertexFormatDesc, StrideOfEverySetFollowsTheAttributeOrder)
{
	using namespace VertexAttrib;
	struct Case {
		VertexAttribSet set;
		int attribs;
		int stride;
		int tangentOffset; // -1 when absent
	};
	// Order is set by the attributes, not by how the set is written: TANGENT | VERTEX still puts
	// the tangent at 12, after the position. With normal and UV0 between them it moves to 12 + 12
	// + 8 = 32, for a stride of 44.
	const Case cases[] = {
		{ VERTEX, 1, 12, -1 },
		{ VERTEX | NORMAL, 2, 24, -1 },
		{ VERTEX | NORMAL | COLOR, 3, 28, -1 },
		{ VERTEX | NORMAL | UV0 | TANGENT, 4, 44, 32 },
		{ VERTEX_2D | UV0, 2, 16, -1 },
		{ TANGENT | VERTEX, 2, 24, 12 },
		{ 0, 0, 0, -1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.set);
		const VertexFormatDesc d = VertexFormatDesc::FromAttribSet(c.set);
		EXPECT_EQ(d.GetNumAttribs(), c.attribs);
		EXPECT_EQ(GetNumAttribsInSet(c.set), c.attribs);
		EXPECT_EQ(d.bindings[0].stride, c.stride);
		// The index within the set is also the index into attribs; -1 marks an absent attribute
		// and must not be used as an index.
		const int t = GetAttribIndexInSet(c.set, TANGENT);
		if (c.tangentOffset < 0)
			EXPECT_EQ(t, -1);
		else
			EXPECT_EQ(int(d.attribs[t].GetOffset()), c.tangentOffset);
	}
}

TEST(VertexFormatDesc, HashAndEqualityFollowTheRawBytes)
{
	const VertexFormatDesc a = VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR | VertexAttrib::UV0);
	VertexFormatDesc b;
	std::memcpy(&b, &a, sizeof(b));
	EXPECT_EQ(a, b);
	EXPECT_EQ(a.GetHash(), b.GetHash());

	// A per-instance flag alone changes the hash.
	b.bindings[0].rate = 1;
	EXPECT_NE(a, b);
	EXPECT_NE(a.GetHash(), b.GetHash());

	// Every byte counts, the unused attribute entries included.
	VertexFormatDesc c = a;
	// Entry 11 is the last of the twelve and its format is not set, yet the change still counts.
	c.attribs[11].location = 1;
	EXPECT_NE(a.GetHash(), c.GetHash());
	EXPECT_EQ(VertexFormatDesc().GetNumAttribs(), 0);
	EXPECT_EQ(VertexFormatDesc().GetNumBindings(), 0);
}

TEST(VertexFormatDesc, FullDescriptionCountsTwelve)
{
	VertexFormatDesc d;
	// Each entry gets its own location; equal ones would make Validate report a duplicate.
	for (int i = 0; i < VertexFormatDesc::kMaxAttribs; ++i) {
		d.attribs[i].format = VertexAttribFormat::FLOAT1;
		d.attribs[i].location = uint8_t(i);
	}
	for (auto &b : d.bindings)
		b.enabled = 1;
	EXPECT_EQ(d.GetNumAttribs(), 12);
	EXPECT_EQ(d.GetNumBindings(), 4);
	int n = 0;
	EXPECT_EQ(d.Validate(n), VertexFormatDesc::ValidateResult::Valid);
}

TEST(VertexFormatDesc, ValidateFindsClashesAndBadBindings)
{
	int n = 0;
	// Both position forms sit at location 0.
	EXPECT_EQ(VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::VERTEX_2D).Validate(n), VertexFormatDesc::ValidateResult::DuplicateLocation);

	// A 4x4 matrix at location 6 covers 6-9; an attribute at 8 clashes, one at 10 does not.
	VertexFormatDesc d = VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX);
	// The packed value means offset 0 in binding 1, which the next line enables with a stride of
	// 64 bytes, one matrix of 16 floats.
	d.attribs[1] = { VertexAttribFormat::MAT4, 6, uint16_t((0 << 4) | 1) };
	d.bindings[1] = { 64, 1, 1 };
	EXPECT_EQ(d.Validate(n), VertexFormatDesc::ValidateResult::Valid);
	EXPECT_EQ(n, 2);
	d.attribs[2] = { VertexAttribFormat::FLOAT1, 8, 0 };
	EXPECT_EQ(d.Validate(n), VertexFormatDesc::ValidateResult::DuplicateLocation);
	d.attribs[2].location = 10;
	EXPECT_EQ(d.Validate(n), VertexFormatDesc::ValidateResult::Valid);

	// Binding 1 disabled: the matrix names a binding beyond the count.
	d.bindings[1].enabled = 0;
	EXPECT_EQ(d.Validate(n), VertexFormatDesc::ValidateResult::InvalidBinding);
	// The count is filled in on failure too: only binding 0 is left enabled.
	EXPECT_EQ(n, 1);

	// A matrix starting at location 254 runs past the 256 tracked locations.
	VertexFormatDesc far;
	// The matrix would cover locations 254 to 257, and 256 is already past the last tracked one,
	// 255.
	far.attribs[0] = { VertexAttribFormat::MAT4, 254, 0 };
	far.bindings[0].enabled = 1;
	EXPECT_THROW(far.Validate(n), std::out_of_range);
}

TEST(VertexFormatDesc, AttributeSetHelpers)
{
	using namespace VertexAttrib;
	VertexAttrib::Bit out[6];
	// 0x10 and 0x40 belong to none of the six attributes, so they must not add to the count.
	const VertexAttribSet all = VERTEX | VERTEX_2D | NORMAL | COLOR | UV0 | TANGENT | 0x10 | 0x40;
	EXPECT_EQ(GetNumAttribsInSet(all), 6); // unknown bits are not attributes
	ASSERT_EQ(GetAttribsInOrder(all, out, 6), 6);
	const VertexAttrib::Bit expected[] = { VERTEX, VERTEX_2D, NORMAL, COLOR, UV0, TANGENT };
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(out[i], expected[i]);
	// The last argument is the room in the array: only two entries are written and the result is
	// 2, not the size of the set.
	EXPECT_EQ(GetAttribsInOrder(all, out, 2), 2);
	EXPECT_EQ(GetAttribIndexInSet(NORMAL | UV0, UV0), 1);
	EXPECT_EQ(GetAttribIndexInSet(NORMAL | UV0, COLOR), -1);
}
