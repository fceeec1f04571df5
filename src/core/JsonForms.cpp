// JSON forms of value types. Sections:
//   bit-pattern text forms (vector3, matrices)
//   vectors and quaternions
//   matrices
//   colours
//   fixed and InternedString
//   blobs

#include "core/JsonForms.h"

#include "core/Base64.h"
#include "core/GZip.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

	// ---- bit-pattern text forms

	template <typename T>
	using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

	// "(b0,b1,...)" with each component's IEEE bit pattern in decimal.
	template <typename T>
	bool FormatBits(const T *components, size_t count, char *buf, size_t size)
	{
		if (size == 0) return false;
		size_t pos = 0;
		bool whole = true;
		auto put = [&](const char *from, const char *to) {
			for (; from != to; ++from) {
				// The last byte is kept for the terminator. Once a character fails to fit, pos
				// stands still, so buf ends up with a terminated prefix of the text and the result
				// is false.
				if (pos + 1 < size)
					buf[pos++] = *from;
				else
					whole = false;
			}
		};
		const char open = '(', comma = ',', close = ')';
		put(&open, &open + 1);
		for (size_t i = 0; i < count; i++) {
			if (i > 0) put(&comma, &comma + 1);
			char digits[24];
			// The bits are printed as an unsigned integer, so NaN payloads and the sign of zero
			// survive: the floats 1, 0, -0.0 become "(1065353216,0,2147483648)".
			const auto result = std::to_chars(digits, digits + sizeof(digits), std::bit_cast<Bits<T>>(components[i]));
			put(digits, result.ptr);
		}
		put(&close, &close + 1);
		buf[pos] = '\0';
		return whole;
	}

	// Reads the FormatBits form; components the text does not supply are 0.
	template <typename T>
	void ScanBits(const char *text, T *components, size_t count)
	{
		// Zeroed before anything can fail, because the early returns below leave the remaining
		// components as they are: "(1065353216,x" read as three floats gives 1, 0, 0.
		for (size_t i = 0; i < count; i++)
			components[i] = T(0);
		const char *p = text;
		const char *end = text + std::strlen(text);
		if (p == end || *p != '(') return;
		++p;
		for (size_t i = 0; i < count; i++) {
			if (i > 0) {
				if (p == end || *p != ',') return;
				++p;
			}
			Bits<T> bits = 0;
			// from_chars skips no white space and takes no sign for an unsigned type. A number too
			// wide for the component, such as 4294967296 for a float, also ends the scan. The
			// closing parenthesis is not checked.
			const auto result = std::from_chars(p, end, bits);
			if (result.ec != std::errc()) return;
			components[i] = std::bit_cast<T>(bits);
			p = result.ptr;
		}
	}

	template <typename T, size_t N>
	void BitsToJson(Json &out, const T (&components)[N])
	{
		// The widest form: N 20-digit decimals, separators, parentheses and the terminator.
		char buf[N * 21 + 2];
		// For N = 3 the bound is 60 digits, 2 commas, 2 parentheses and the terminator, 65 = 3 *
		// 21 + 2, so the text is never cut and the result can be ignored.
		FormatBits(components, N, buf, sizeof(buf));
		out = buf;
	}

	// ---- element access

	// Const index access: a non-array raises type error 305 as the library's operator[] does,
	// and a short array its out_of_range 401 instead of reading past the end.
	const Json &Element(const Json &j, size_t i)
	{
		return j.is_array() ? j.at(i) : j[i];
	}

	[[noreturn]] void ThrowTypeError(int id, const std::string &text, const Json &j)
	{
		throw Json::type_error::create(id, text, &j);
	}

	// Compared bit by bit, so a quaternion with a -0.0 component is written out. The
	// default-constructed Q serves as reference because ReadQuaternion falls back to that same
	// value.
	template <typename Q>
	bool IsIdentityBits(const Q &q)
	{
		// Padding would take part in the memcmp with unspecified contents and could make equal
		// values differ.
		static_assert(sizeof(Q) == 4 * sizeof(q.w), "Quaternion must be four packed components");
		static constexpr Q identity;
		return std::memcmp(&q, &identity, sizeof(Q)) == 0;
	}

	template <typename M>
	bool IsIdentityBits(const M &m, const M &identity)
	{
		return std::memcmp(m.cell, identity.cell, sizeof(m.cell)) == 0;
	}

	// ---- colours

	uint8_t ToByte(const Json &v)
	{
		switch (v.type()) {
		case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
		// Integers keep their low 8 bits instead of being clamped: 256 gives 0 and -1 gives 255.
		case Json::value_t::number_integer: return uint8_t(uint64_t(v.get<int64_t>()) & 0xFF);
		case Json::value_t::number_unsigned: return uint8_t(v.get<uint64_t>() & 0xFF);
		case Json::value_t::number_float: {
			// Truncated toward zero first; values no integer can hold (NaN too) give 0.
			const double d = std::trunc(v.get<double>());
			// Written as a negated less-than because a comparison with NaN is false. The bound
			// lies just under 2^63 (about 9.22e18), which keeps the cast to int64_t defined; -1.5
			// becomes -1 and then 255.
			if (!(std::fabs(d) < 9.2e18)) return 0;
			return uint8_t(uint64_t(int64_t(d)) & 0xFF);
		}
		default: ThrowTypeError(302, std::string("type must be number, but is ") + v.type_name(), v);
		}
	}

	constexpr int kBadFixed = 320;
	constexpr int kBadBlob = 321;

} // namespace

namespace JsonUtils {

	// ---- vectors and quaternions

	void VectorToJson(Json &out, const vector2f &v) { out = Json::array({ double(v.x), double(v.y) }); }
	// Unlike vector3, a vector2 is written even when zero, since its reader has no default and
	// throws on anything but an array.
	void VectorToJson(Json &out, const vector2d &v) { out = Json::array({ v.x, v.y }); }

	// A zero vector leaves out untouched, so the caller has to pass a null value for the zero to
	// read back: ReadVector3 takes anything but a string as zero.
	template <typename T>
	static void WriteVector3(Json &out, const vector3<T> &v)
	{
		// Compared as numbers: -0.0 counts as zero, a NaN does not.
		if (v.x == 0 && v.y == 0 && v.z == 0) return;
		const T c[3] = { v.x, v.y, v.z };
		BitsToJson(out, c);
	}

	void VectorToJson(Json &out, const vector3f &v) { WriteVector3(out, v); }
	void VectorToJson(Json &out, const vector3d &v) { WriteVector3(out, v); }

	void JsonToVector(vector2f &out, const Json &j)
	{
		out.x = Element(j, 0).get<float>();
		out.y = Element(j, 1).get<float>();
	}

	void JsonToVector(vector2d &out, const Json &j)
	{
		out.x = Element(j, 0).get<double>();
		out.y = Element(j, 1).get<double>();
	}

	template <typename T>
	static void ReadVector3(vector3<T> &out, const Json &j)
	{
		if (!j.is_string()) {
			out = vector3<T>();
			return;
		}
		StrToVector(j.get_ref<const std::string &>().c_str(), out);
	}

	void JsonToVector(vector3f &out, const Json &j) { ReadVector3(out, j); }
	void JsonToVector(vector3d &out, const Json &j) { ReadVector3(out, j); }

	void QuaternionToJson(Json &out, const Quaternionf &q)
	{
		if (IsIdentityBits(q)) return;
		out = Json::array({ double(q.w), double(q.x), double(q.y), double(q.z) });
	}

	void QuaternionToJson(Json &out, const Quaterniond &q)
	{
		if (IsIdentityBits(q)) return;
		out = Json::array({ q.w, q.x, q.y, q.z });
	}

	template <typename T>
	static void ReadQuaternion(Quaternion<T> &out, const Json &j)
	{
		if (!j.is_array()) {
			out = Quaternion<T>();
			return;
		}
		// The order is w, x, y, z, as QuaternionToJson writes it. All four are read before out is
		// assigned, so a short array throws and leaves out unchanged.
		out = Quaternion<T>(Element(j, 0).get<T>(), Element(j, 1).get<T>(), Element(j, 2).get<T>(), Element(j, 3).get<T>());
	}

	void JsonToQuaternion(Quaternionf &out, const Json &j) { ReadQuaternion(out, j); }
	void JsonToQuaternion(Quaterniond &out, const Json &j) { ReadQuaternion(out, j); }

	// ---- matrices

	template <typename M>
	static void WriteMatrix(Json &out, const M &m)
	{
		static constexpr M identity = M::Identity();
		// The identity leaves out untouched, and ReadMatrix restores it from any non-string value,
		// so out should come in null.
		if (IsIdentityBits(m, identity)) return;
		BitsToJson(out, m.cell);
	}

	template <typename M>
	static void ReadMatrix(M &out, const Json &j)
	{
		if (!j.is_string()) {
			out = M::Identity();
			return;
		}
		// The identity stands in only for a missing string. Text that breaks off leaves its
		// remaining cells 0, not their identity values.
		StrToMatrix(j.get_ref<const std::string &>().c_str(), out);
	}

	void MatrixToJson(Json &out, const matrix3x3f &m) { WriteMatrix(out, m); }
	void MatrixToJson(Json &out, const matrix3x3d &m) { WriteMatrix(out, m); }
	void MatrixToJson(Json &out, const matrix4x4f &m) { WriteMatrix(out, m); }
	void MatrixToJson(Json &out, const matrix4x4d &m) { WriteMatrix(out, m); }
	void JsonToMatrix(matrix3x3f &out, const Json &j) { ReadMatrix(out, j); }
	void JsonToMatrix(matrix3x3d &out, const Json &j) { ReadMatrix(out, j); }
	void JsonToMatrix(matrix4x4f &out, const Json &j) { ReadMatrix(out, j); }
	void JsonToMatrix(matrix4x4d &out, const Json &j) { ReadMatrix(out, j); }

	// ---- text forms

	template <typename T>
	static bool FormatVector3(const vector3<T> &v, char *buf, size_t size)
	{
		const T c[3] = { v.x, v.y, v.z };
		return FormatBits(c, 3, buf, size);
	}

	template <typename T>
	static void ScanVector3(const char *text, vector3<T> &out)
	{
		T c[3];
		ScanBits(text, c, 3);
		out = vector3<T>(c[0], c[1], c[2]);
	}

	// Room for any value takes 35 bytes for floats (up to 10 digits each) and 65 for doubles (up
	// to 20), terminator included. A zero vector is written in full here, as "(0,0,0)".
	bool VectorToStr(const vector3f &v, char *buf, size_t size) { return FormatVector3(v, buf, size); }
	bool VectorToStr(const vector3d &v, char *buf, size_t size) { return FormatVector3(v, buf, size); }
	void StrToVector(const char *text, vector3f &out) { ScanVector3(text, out); }
	void StrToVector(const char *text, vector3d &out) { ScanVector3(text, out); }

	// By the same count a 3x3 matrix needs up to 101 bytes for floats and 191 for doubles, a 4x4
	// matrix 178 and 338.
	bool MatrixToStr(const matrix3x3f &m, char *buf, size_t size) { return FormatBits(m.cell, 9, buf, size); }
	bool MatrixToStr(const matrix3x3d &m, char *buf, size_t size) { return FormatBits(m.cell, 9, buf, size); }
	bool MatrixToStr(const matrix4x4f &m, char *buf, size_t size) { return FormatBits(m.cell, 16, buf, size); }
	bool MatrixToStr(const matrix4x4d &m, char *buf, size_t size) { return FormatBits(m.cell, 16, buf, size); }
	void StrToMatrix(const char *text, matrix3x3f &out) { ScanBits(text, out.cell, 9); }
	void StrToMatrix(const char *text, matrix3x3d &out) { ScanBits(text, out.cell, 9); }
	void StrToMatrix(const char *text, matrix4x4f &out) { ScanBits(text, out.cell, 16); }
	void StrToMatrix(const char *text, matrix4x4d &out) { ScanBits(text, out.cell, 16); }

	// ---- colours

	void ColorToJson(Json &out, const Color3ub &c)
	{
		// Indexing turns a null value into an array. An array already there is overwritten in
		// place, so a fourth element would stay; any other type throws type error 305.
		out[0] = unsigned(c.r);
		out[1] = unsigned(c.g);
		out[2] = unsigned(c.b);
	}

	void ColorToJson(Json &out, const Color &c)
	{
		out[0] = unsigned(c.r);
		out[1] = unsigned(c.g);
		out[2] = unsigned(c.b);
		out[3] = unsigned(c.a);
	}

	void JsonToColor(Color3ub &out, const Json &j)
	{
		out = Color3ub(ToByte(Element(j, 0)), ToByte(Element(j, 1)), ToByte(Element(j, 2)));
	}

	void JsonToColor(Color &out, const Json &j)
	{
		out = Color(ToByte(Element(j, 0)), ToByte(Element(j, 1)), ToByte(Element(j, 2)), ToByte(Element(j, 3)));
	}

	// ---- fixed and InternedString

	void FixedToJson(Json &out, const fixed &f) { out = f.ToString(); }

	void JsonToFixed(fixed &out, const Json &j)
	{
		// Tested first because is_number_integer is true for unsigned numbers as well. The integer
		// becomes the whole part above 32 fraction bits: 3 gives the raw value 12884901888.
		if (j.is_number_unsigned()) {
			out = fixed::FromRaw(int64_t(j.get<uint64_t>() << 32));
		} else if (j.is_number_integer()) {
			// Shifted as unsigned so that a negative number is well defined: -1 gives raw
			// -4294967296. Whole parts outside the int32_t range wrap, as the upper bits are
			// shifted out.
			out = fixed::FromRaw(int64_t(uint64_t(j.get<int64_t>()) << 32));
		} else if (j.is_number_float()) {
			out = fixed::FromDouble(j.get<double>());
		} else if (!j.is_string()) {
			ThrowTypeError(302, std::string("type must be string, but is ") + j.type_name(), j);
		} else if (!fixed::FromString(j.get_ref<const std::string &>(), out)) {
			ThrowTypeError(kBadFixed, "cannot pickle string to fixed point number", j);
		}
	}

	void InternedStringToJson(Json &out, const InternedString &s) { out = s.GetView(); }

	void JsonToInternedString(InternedString &out, const Json &j)
	{
		if (!j.is_string()) ThrowTypeError(302, std::string("type must be string, but is ") + j.type_name(), j);
		// JSON holds only the text, so the hash is computed anew, and a text over 15 bytes goes
		// into the table of the thread that reads it.
		out = InternedString(j.get_ref<const std::string &>());
	}

	// ---- blobs

	void BinStrToJson(Json &out, const std::string &bytes)
	{
		// Raw bytes may not be valid UTF-8, which the library by default refuses to write out in a
		// string, hence the base64 text.
		std::string deflated;
		gzip::CompressDeflate(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), deflated);
		// Base64 gives 4 characters for each started group of 3 bytes: 10 bytes make 4 groups and
		// 16 characters.
		std::string text((deflated.size() + 2) / 3 * 4, '\0');
		Base64Encode(reinterpret_cast<const unsigned char *>(deflated.data()), deflated.size(), text.data(), text.size());
		out = std::move(text);
	}

	std::string JsonToBinStr(const Json &j)
	{
		if (!j.is_string()) ThrowTypeError(302, std::string("type must be string, but is ") + j.type_name(), j);
		std::string deflated;
		if (!Base64Decode(j.get_ref<const std::string &>(), deflated))
			ThrowTypeError(kBadBlob, "cannot unpickle blob: not base64 text", j);
		// Decompressor failures are turned into the library's type_error, so callers meet the same
		// exception type as for a value that is not a string.
		try {
			return gzip::DecompressDeflate(reinterpret_cast<const unsigned char *>(deflated.data()), deflated.size());
		} catch (const gzip::DecompressionTooLargeException &) {
			ThrowTypeError(kBadBlob, "cannot unpickle blob: it inflates past the size limit", j);
		} catch (const gzip::DecompressionFailedException &) {
			ThrowTypeError(kBadBlob, "cannot unpickle blob: not a deflate stream", j);
		}
	}

} // namespace JsonUtils

void to_json(Json &j, const fixed &f) { JsonUtils::FixedToJson(j, f); }
void from_json(const Json &j, fixed &f) { JsonUtils::JsonToFixed(f, j); }
// The library finds to_json and from_json by argument-dependent lookup, so they have to be in the
// namespace of their type, which for InternedString is the global one.
void to_json(Json &j, const InternedString &s) { JsonUtils::InternedStringToJson(j, s); }
void from_json(const Json &j, InternedString &s) { JsonUtils::JsonToInternedString(s, j); }
