#pragma once
// The JSON forms of value types in saved games and data files.
//
//   vector2            [x, y] numbers (floats widened to double)
//   vector3            "(%u,%u,%u)" / "(%lu,%lu,%lu)": the IEEE bit patterns in decimal, so the
//                      value reads back bit for bit; nothing is written for a vector equal to 0
//   Quaternion         [w, x, y, z] numbers; nothing written for bit-exact (1, 0, 0, 0)
//   matrices           "(c0,c1,...)": bit patterns in storage order (3x3 row-major, 4x4
//                      column-major); nothing written for the bit-exact identity
//   Color3ub, Color    [r, g, b(, a)] unsigned integers
//   fixed              "f<high word>/<low word>" (1.5 is "f1/2147483648"); read also from numbers
//   InternedString     its text
//   blob               base64 of the raw deflate stream of the bytes
//
// Writers that write nothing leave the target as it was (normally null); readers turn any other
// JSON kind back into that default. The array readers must only be used where the member is
// known to exist: a non-array raises the library's type error 305, a short array its
// out_of_range 401.
//
// fixed and InternedString plug into the library's conversions (j = value; j.get<fixed>()):
// include this header where they are converted.

#include "core/Color.h"
#include "core/Color3ub.h"
#include "core/InternedString.h"
#include "core/Json.h"
#include "core/Quaternion.h"
#include "core/fixed.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector2.h"
#include "core/vector3.h"

#include <cstddef>
#include <string>

namespace JsonUtils {

	// Text buffer sizes, terminator included: "(" + the widest decimals + separators + ")".
	inline constexpr size_t kVector3fTextSize = 35;
	inline constexpr size_t kVector3dTextSize = 65;
	inline constexpr size_t kMatrix3x3fTextSize = 101;
	inline constexpr size_t kMatrix3x3dTextSize = 191;
	inline constexpr size_t kMatrix4x4fTextSize = 178;
	inline constexpr size_t kMatrix4x4dTextSize = 338;

	void VectorToJson(Json &out, const vector2f &v);
	void VectorToJson(Json &out, const vector2d &v);
	void VectorToJson(Json &out, const vector3f &v);
	void VectorToJson(Json &out, const vector3d &v);
	void JsonToVector(vector2f &out, const Json &j);
	void JsonToVector(vector2d &out, const Json &j);
	void JsonToVector(vector3f &out, const Json &j);
	void JsonToVector(vector3d &out, const Json &j);

	void QuaternionToJson(Json &out, const Quaternionf &q);
	void QuaternionToJson(Json &out, const Quaterniond &q);
	void JsonToQuaternion(Quaternionf &out, const Json &j);
	void JsonToQuaternion(Quaterniond &out, const Json &j);

	void MatrixToJson(Json &out, const matrix3x3f &m);
	void MatrixToJson(Json &out, const matrix3x3d &m);
	void MatrixToJson(Json &out, const matrix4x4f &m);
	void MatrixToJson(Json &out, const matrix4x4d &m);
	void JsonToMatrix(matrix3x3f &out, const Json &j);
	void JsonToMatrix(matrix3x3d &out, const Json &j);
	void JsonToMatrix(matrix4x4f &out, const Json &j);
	void JsonToMatrix(matrix4x4d &out, const Json &j);

	// Elements 0 to 2 (3) are set by index: a null target becomes an array, further elements stay.
	void ColorToJson(Json &out, const Color3ub &c);
	void ColorToJson(Json &out, const Color &c);
	// Integers and booleans keep their low 8 bits (300 gives 44); other numbers are truncated
	// toward zero first.
	void JsonToColor(Color3ub &out, const Json &j);
	void JsonToColor(Color &out, const Json &j);

	void FixedToJson(Json &out, const fixed &f);
	// An integer n is n, a floating-point number d is d truncated to 32 fraction bits, a string
	// must be the text form; anything else raises the library's type error ("cannot pickle string
	// to fixed point number", 320, for a malformed string).
	void JsonToFixed(fixed &out, const Json &j);
	void InternedStringToJson(Json &out, const InternedString &s);
	void JsonToInternedString(InternedString &out, const Json &j); // type error 302 unless a string

	// Throws gzip::CompressionFailedException when the bytes cannot be compressed.
	void BinStrToJson(Json &out, const std::string &bytes);
	// The bytes back. A string that is not base64 of a complete deflate stream (or that inflates
	// past gzip::kMaxDecompressedSize) raises the library's type error 321: corrupt data is never
	// returned as if it were the blob.
	std::string JsonToBinStr(const Json &j);

	// The text forms alone. The writers return false (text cut short, still terminated) when the
	// buffer is smaller than the size above. The readers fill components the text does not
	// supply in the pattern with 0.
	bool VectorToStr(const vector3f &v, char *buf, size_t size);
	bool VectorToStr(const vector3d &v, char *buf, size_t size);
	void StrToVector(const char *text, vector3f &out);
	void StrToVector(const char *text, vector3d &out);
	bool MatrixToStr(const matrix3x3f &m, char *buf, size_t size);
	bool MatrixToStr(const matrix3x3d &m, char *buf, size_t size);
	bool MatrixToStr(const matrix4x4f &m, char *buf, size_t size);
	bool MatrixToStr(const matrix4x4d &m, char *buf, size_t size);
	void StrToMatrix(const char *text, matrix3x3f &out);
	void StrToMatrix(const char *text, matrix3x3d &out);
	void StrToMatrix(const char *text, matrix4x4f &out);
	void StrToMatrix(const char *text, matrix4x4d &out);

} // namespace JsonUtils

// The library's conversion hooks, found by argument-dependent lookup.
void to_json(Json &j, const fixed &f);
void from_json(const Json &j, fixed &f);
void to_json(Json &j, const InternedString &s);
void from_json(const Json &j, InternedString &s);
