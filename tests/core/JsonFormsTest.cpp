/*
 * Checks how vectors, matrices, quaternions, colours, fixed-point numbers, interned strings and
 * binary blobs are turned into JSON and back. Most round trips go through Reparsed, so a value
 * must survive being dumped as text and parsed again. Three-component vectors and matrices are
 * written as strings of bit patterns and can carry any value, NaN included, while quaternions,
 * two-component vectors and colours are arrays of numbers. Other tests pin exact texts, the
 * defaults that are left out, and the errors raised for malformed input.
 */
#include "core/JsonForms.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

	// The fixed seed repeats the same sequence on each run, but the tests share the generator, so
	// the values one test sees depend on which tests ran before it.
	std::mt19937_64 rng(1234);

	// Arbitrary bit patterns, NaNs, infinities, denormals and -0.0 included.
	template <typename T>
	T AnyBits()
	{
		if constexpr (sizeof(T) == 4)
			return std::bit_cast<T>(uint32_t(rng()));
		else
			return std::bit_cast<T>(uint64_t(rng()));
	}

	template <typename T>
	bool SameBits(const T &a, const T &b)
	{
		// Compares bytes because == would call a NaN different from itself and -0.0 equal to 0.0.
		return std::memcmp(&a, &b, sizeof(T)) == 0;
	}

	// Through text as well: what is saved is the dumped document.
	Json Reparsed(const Json &j) { return Json::parse(j.dump()); }

	template <typename M>
	M AnyMatrix()
	{
		M m;
		for (auto &c : m.cell)
			c = AnyBits<std::remove_reference_t<decltype(c)>>();
		return m;
	}

} // namespace

TEST(JsonForms, TextFormsRoundTripBitExactly)
{
	for (int i = 0; i < 200; i++) {
		Json j;
		const vector3f vf(AnyBits<float>(), AnyBits<float>(), AnyBits<float>());
		vector3f vf2;
		JsonUtils::VectorToJson(j, vf);
		JsonUtils::JsonToVector(vf2, Reparsed(j));
		EXPECT_TRUE(SameBits(vf, vf2));

		const vector3d vd(AnyBits<double>(), AnyBits<double>(), AnyBits<double>());
		vector3d vd2;
		JsonUtils::VectorToJson(j, vd);
		JsonUtils::JsonToVector(vd2, Reparsed(j));
		EXPECT_TRUE(SameBits(vd, vd2));

		auto roundTrip = [](const auto &m) {
			// Starts as the identity, so a reader that did nothing would leave a matrix that
			// differs from the random one.
			auto back = std::remove_cvref_t<decltype(m)>::Identity();
			Json j;
			JsonUtils::MatrixToJson(j, m);
			JsonUtils::JsonToMatrix(back, Reparsed(j));
			return SameBits(m, back);
		};
		EXPECT_TRUE(roundTrip(AnyMatrix<matrix3x3f>()));
		EXPECT_TRUE(roundTrip(AnyMatrix<matrix3x3d>()));
		EXPECT_TRUE(roundTrip(AnyMatrix<matrix4x4f>()));
		EXPECT_TRUE(roundTrip(AnyMatrix<matrix4x4d>()));
	}

	// The documented texts, and the widest ones fit the documented buffers exactly.
	Json j;
	// Each component is written as its bit pattern in decimal: 1.0 is 0x3FF0000000000000 as a
	// double, which is 4607182418800017408, and 0x3F800000 as a float, which is 1065353216.
	JsonUtils::VectorToJson(j, vector3d(1.0, 0.0, 1.0));
	EXPECT_EQ(j, "(4607182418800017408,0,4607182418800017408)");
	JsonUtils::VectorToJson(j, vector3f(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(j, "(1065353216,0,0)");
	matrix4x4d widest;
	for (auto &c : widest.cell)
		c = std::bit_cast<double>(~uint64_t(0));
	char buf[JsonUtils::kMatrix4x4dTextSize];
	EXPECT_TRUE(JsonUtils::MatrixToStr(widest, buf, sizeof(buf)));
	EXPECT_EQ(std::strlen(buf) + 1, sizeof(buf));
	// One byte too few makes the call return false, but the buffer still holds a terminated text
	// that is one character shorter.
	EXPECT_FALSE(JsonUtils::MatrixToStr(widest, buf, sizeof(buf) - 1));
	EXPECT_EQ(std::strlen(buf) + 2, sizeof(buf));
	char vbuf[JsonUtils::kVector3dTextSize];
	// All bits set gives 18446744073709551615, at 20 digits the longest number: three of them, two
	// commas, two brackets and the terminator make 65 bytes.
	EXPECT_TRUE(JsonUtils::VectorToStr(vector3d(std::bit_cast<double>(~uint64_t(0))), vbuf, sizeof(vbuf)));
	EXPECT_EQ(std::strlen(vbuf) + 1, sizeof(vbuf));
}

TEST(JsonForms, DefaultsAreNotWrittenAndReadBack)
{
	Json j;
	JsonUtils::VectorToJson(j, vector3d(-0.0, 0.0, 0.0));
	JsonUtils::QuaternionToJson(j, Quaterniond());
	JsonUtils::MatrixToJson(j, matrix3x3f::Identity());
	JsonUtils::MatrixToJson(j, matrix4x4d::Identity());
	// None of the four writers touched j, so a default leaves no trace in the document. For the
	// vector -0.0 counts as zero, and its sign is lost on reading back.
	EXPECT_TRUE(j.is_null());

	vector3d v(5, 5, 5);
	JsonUtils::JsonToVector(v, j);
	EXPECT_TRUE(SameBits(v, vector3d(0.0, 0.0, 0.0))); // +0.0, not -0.0

	// Bit-for-bit comparison: -0.0 is not the identity's 0.
	JsonUtils::QuaternionToJson(j, Quaternionf(1.0f, -0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(j.is_array());
	matrix3x3d m = matrix3x3d::Identity();
	m[1] = -0.0;
	Json jm;
	JsonUtils::MatrixToJson(jm, m);
	EXPECT_TRUE(jm.is_string());

	// Other kinds read as the default without an error.
	Quaterniond q(0, 1, 2, 3);
	// The forms are swapped here: a quaternion is read from an array and a matrix from a string,
	// so each gets the wrong kind and falls back to the identity.
	JsonUtils::JsonToQuaternion(q, Json("(1,2,3,4)"));
	EXPECT_TRUE(SameBits(q, Quaterniond()));
	matrix4x4f m4;
	JsonUtils::JsonToMatrix(m4, Json::array({ 1, 2 }));
	EXPECT_TRUE(SameBits(m4, matrix4x4f::Identity()));

	// A text that breaks off leaves the rest 0.
	JsonUtils::JsonToVector(v, Json("(4607182418800017408,x"));
	EXPECT_TRUE(SameBits(v, vector3d(1.0, 0.0, 0.0)));
	JsonUtils::JsonToVector(v, Json("garbage"));
	EXPECT_TRUE(SameBits(v, vector3d()));
}

TEST(JsonForms, ArrayFormsRoundTrip)
{
	for (int i = 0; i < 100; i++) {
		// Finite values: JSON text has no NaN or infinity.
		std::uniform_real_distribution<double> d(-1e300, 1e300);
		std::uniform_real_distribution<float> f(-1e30f, 1e30f);
		Json j;
		const Quaterniond qd(d(rng), d(rng), d(rng), d(rng));
		Quaterniond qd2;
		JsonUtils::QuaternionToJson(j, qd);
		JsonUtils::JsonToQuaternion(qd2, Reparsed(j));
		EXPECT_TRUE(SameBits(qd, qd2));
		const Quaternionf qf(f(rng), f(rng), f(rng), f(rng));
		Quaternionf qf2;
		JsonUtils::QuaternionToJson(j, qf);
		JsonUtils::JsonToQuaternion(qf2, Reparsed(j));
		EXPECT_TRUE(SameBits(qf, qf2));
		const vector2f v2(f(rng), f(rng));
		vector2f v22;
		JsonUtils::VectorToJson(j, v2);
		JsonUtils::JsonToVector(v22, Reparsed(j));
		EXPECT_TRUE(SameBits(v2, v22));
		const Color c { uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()) };
		Color c2;
		Json jc;
		JsonUtils::ColorToJson(jc, c);
		JsonUtils::JsonToColor(c2, Reparsed(jc));
		EXPECT_EQ(c, c2);
	}

	Json j;
	JsonUtils::VectorToJson(j, vector2f(0.1f, 2.0f));
	// 0.1f is widened to a double before it is written, hence the long digits; narrowing them
	// again gives the same float.
	EXPECT_EQ(j.dump(), "[0.10000000149011612,2.0]");
	Json c;
	JsonUtils::ColorToJson(c, Color(255, 128, 0, 255));
	EXPECT_EQ(c.dump(), "[255,128,0,255]");
	Json shield = Json::array({ 9, 9, 9, "kept" });
	// Three components overwrite the first three elements and leave the fourth alone.
	JsonUtils::ColorToJson(shield, Color3ub(1, 2, 3));
	EXPECT_EQ(shield.dump(), R"([1,2,3,"kept"])");

	Color read;
	JsonUtils::JsonToColor(read, Json::parse("[300, 1.9, true, 0]"));
	// Numbers lose their fraction and then wrap modulo 256: 300 gives 44, 1.9 gives 1, and true
	// counts as 1.
	EXPECT_EQ(read, Color(44, 1, 1, 0));
	JsonUtils::JsonToColor(read, Json::parse("[-1, -1.9, 511.5, 1e300]"));
	// -1.9 is cut to -1 and wraps to 255, and 511.5 is cut to 511, also 255. 1e300 is beyond
	// integer range and gives 0.
	EXPECT_EQ(read, Color(255, 255, 255, 0));
}

TEST(JsonForms, ArrayReadersRejectWrongShapes)
{
	struct Case {
		const char *json;
		const char *what; // start of the library's message
	};
	const Case cases[] = {
		{ "null", "[json.exception.type_error.305] cannot use operator[] with a numeric argument with null" },
		{ "{\"x\": 1}", "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object" },
		{ "[1, \"a\", 2, 3]", "[json.exception.type_error.302] type must be number, but is string" },
		{ "[1]", "[json.exception.out_of_range.401]" },
	};
	for (const auto &c : cases) {
		const Json j = Json::parse(c.json);
		for (int kind = 0; kind < 3; kind++) {
			try {
				vector2d v;
				Color col;
				Color3ub c3;
				if (kind == 0) JsonUtils::JsonToVector(v, j);
				if (kind == 1) JsonUtils::JsonToColor(col, j);
				if (kind == 2) JsonUtils::JsonToColor(c3, j);
				// Reached only when the chosen reader accepted the bad input without throwing.
				ADD_FAILURE() << c.json << " kind " << kind;
			} catch (const nlohmann::json::exception &e) {
				// rfind with position 0 tests for a prefix, so the rest of the library's message
				// may vary.
				EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
			}
		}
	}
	Json notArray = 5;
	EXPECT_THROW(JsonUtils::ColorToJson(notArray, Color()), nlohmann::json::type_error);
}

TEST(JsonForms, FixedBothWays)
{
	EXPECT_EQ(Json(fixed(3, 2)), "f1/2147483648");
	// The text holds the whole part rounded down and then the fraction in units of 1/2^32. -1.5 is
	// -2 plus one half: -2 as an unsigned 32-bit number is 4294967294, and one half is 2147483648.
	EXPECT_EQ(Json(fixed(-3, 2)), "f4294967294/2147483648");
	struct Case {
		Json j;
		int64_t raw;
	};
	const Case cases[] = {
		{ "f1/2147483648", int64_t(3) << 31 },
		{ "f4294967294/2147483648", -(int64_t(3) << 31) },
		{ "f1/2", (int64_t(1) << 32) + 2 },
		{ 1.5, int64_t(3) << 31 },
		{ -1.5, -(int64_t(3) << 31) },
		{ 1, int64_t(1) << 32 },
		{ -2, -(int64_t(2) << 32) },
		{ Json(uint64_t(7)), int64_t(7) << 32 },
	};
	for (const auto &c : cases) {
		// The number after the slash is a raw fraction, not a divisor: "f1/2" is 1 plus 2/2^32, so
		// its raw value is 2^32 + 2.
		EXPECT_EQ(c.j.get<fixed>().v, c.raw) << c.j;
		fixed f;
		JsonUtils::JsonToFixed(f, c.j);
		EXPECT_EQ(f.v, c.raw) << c.j;
	}
	// The accessor with a default reads a present member through the same hook.
	const Json obj = { { "mass", "f2/0" } };
	EXPECT_EQ(obj.value("mass", fixed()).v, int64_t(2) << 32);
	EXPECT_EQ(obj.value("life", fixed(1, 4)).v, int64_t(1) << 30);

	// These fail through a missing part, a wrong letter or separator, trailing text, a fraction
	// one past the 32-bit maximum, or a minus sign; negative values are written in unsigned form
	// instead.
	for (const char *bad : { "f1", "g1/2", "f1/2x", "f1-2", "f/2", "f1/", "f1/4294967296", "f-1/2" }) {
		try {
			(void)Json(bad).get<fixed>();
			ADD_FAILURE() << bad;
		} catch (const nlohmann::json::type_error &e) {
			EXPECT_EQ(e.id, 320) << bad;
			EXPECT_NE(std::string(e.what()).find("cannot pickle string to fixed point number"), std::string::npos);
		}
	}
	EXPECT_THROW((void)Json(true).get<fixed>(), nlohmann::json::type_error);
}

TEST(JsonForms, InternedStrings)
{
	const std::string longText = "a name long enough to be shared";
	// Covers an empty text, one short enough to be stored inline and one that needs a table entry.
	for (const std::string &text : { std::string(), std::string("short"), longText }) {
		const Json j = InternedString(text);
		EXPECT_EQ(j, text);
		EXPECT_EQ(j.get<InternedString>().ToString(), text);
	}
	try {
		(void)Json(3).get<InternedString>();
		ADD_FAILURE();
	} catch (const nlohmann::json::type_error &e) {
		EXPECT_STREQ(e.what(), "[json.exception.type_error.302] type must be string, but is number");
	}
}

TEST(JsonForms, BlobsRoundTripAndCorruptionIsAnError)
{
	std::string random(5000, '\0');
	for (auto &b : random)
		b = char(rng());
	for (const std::string &bytes : { std::string(), std::string("\0\0\0", 3), std::string(100000, 'x'), random }) {
		Json j;
		JsonUtils::BinStrToJson(j, bytes);
		ASSERT_TRUE(j.is_string());
		// Padded base64 comes in groups of four characters.
		EXPECT_EQ(j.get_ref<const std::string &>().size() % 4, 0u);
		EXPECT_EQ(JsonUtils::JsonToBinStr(Reparsed(j)), bytes);
	}

	Json good;
	JsonUtils::BinStrToJson(good, "some bytes to keep");
	std::string truncated = good.get<std::string>();
	// Dropping one whole group leaves valid base64, so the damage has to be noticed when the data
	// is decompressed.
	truncated.resize(truncated.size() - 4);
	const Json bad[] = {
		"YWJj", // base64 of "abc": not a deflate stream
		"!!!!", // not base64
		"QUJD\n", // a line break is not base64 either
		truncated,
	};
	for (const Json &j : bad) {
		try {
			(void)JsonUtils::JsonToBinStr(j);
			ADD_FAILURE() << j;
		} catch (const nlohmann::json::type_error &e) {
			// Bad base64 and a bad compressed stream are reported under the same id, so callers
			// need only one handler.
			EXPECT_EQ(e.id, 321) << j;
		}
	}
	EXPECT_THROW((void)JsonUtils::JsonToBinStr(Json(1)), nlohmann::json::type_error);
}
