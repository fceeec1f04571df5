/*
 * Resolves a name in a GLSL program to a location or block index and sends values there through
 * glUniform calls. A name that is not found leaves -1, which also holds before Init or InitBlock
 * runs. glUniform writes to the program currently in use, so the right program must be active when
 * a setter runs.
 */
#include "graphics/opengl/Uniform.h"

#include "graphics/Texture.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	void Uniform::Init(uint32_t program, const char *name)
	{
		m_location = glGetUniformLocation(program, name);
	}

	void Uniform::InitBlock(uint32_t program, const char *name, uint32_t binding)
	{
		const GLuint index = glGetUniformBlockIndex(program, name);
		// GL_INVALID_INDEX becomes -1, so IsValid works for blocks and plain uniforms alike.
		m_location = index == GL_INVALID_INDEX ? -1 : int32_t(index);
		if (m_location != -1) glUniformBlockBinding(program, index, binding);
	}

	void Uniform::Set(int i)
	{
		if (m_location != -1) glUniform1i(m_location, i);
	}

	void Uniform::Set(float f)
	{
		if (m_location != -1) glUniform1f(m_location, f);
	}

	void Uniform::Set(const vector3f &v)
	{
		if (m_location != -1) glUniform3f(m_location, v.x, v.y, v.z);
	}

	void Uniform::Set(const vector3d &v)
	{
		if (m_location != -1) glUniform3f(m_location, float(v.x), float(v.y), float(v.z));
	}

	void Uniform::Set(const Color &c)
	{
		// Channels are scaled from 0..255 to 0..1: 51 becomes 0.2.
		if (m_location != -1) glUniform4f(m_location, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
	}

	void Uniform::Set4(const float *v)
	{
		if (m_location != -1) glUniform4f(m_location, v[0], v[1], v[2], v[3]);
	}

	void Uniform::Set(const matrix3x3f &m)
	{
		if (m_location != -1) glUniformMatrix3fv(m_location, 1, GL_FALSE, m.cell);
	}

	void Uniform::Set(const matrix4x4f &m)
	{
		if (m_location != -1) glUniformMatrix4fv(m_location, 1, GL_FALSE, m.cell);
	}

	void Uniform::Set(Texture *texture, uint32_t unit)
	{
		if (m_location == -1 || !texture) return;
		// A GL texture bind lands on the active unit, so the unit is selected first; the sampler
		// then receives the unit number, 2 for GL_TEXTURE2.
		glActiveTexture(GL_TEXTURE0 + unit);
		texture->Bind();
		glUniform1i(m_location, int(unit));
	}

} // namespace Graphics::OGL
