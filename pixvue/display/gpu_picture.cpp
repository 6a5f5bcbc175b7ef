// The GPU route of float pictures: one GLSL program per colour transform (OpenColorIO's two functions
// around exposure and gamma, then the byte lookups), its lookup textures, and the frame as a half-float
// texture drawn as one quad. Resources belong to the GL context they were made in.
#define GL_GLEXT_PROTOTYPES 1
#include "display/gpu_picture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/display.h"
#include "display/window_record.h"

namespace display {

namespace {

// Draws a half-float picture as one textured quad, with the colour transform running in a fragment
// shader. draw_half_picture is the entry point: it checks the context, builds the program when its
// key changes, uploads the frame and the byte lookup when they differ from what is loaded, and
// draws. The thread's gs record remembers all of this between calls. Texture unit 0 holds the
// frame, unit 1 the lookup, and units from 2 up the transform's own tables. A failure recorded in
// gs.failed is never cleared, so later calls on that thread return false at once.
constexpr const char *vertex_text = R"(#version 130
out vec2 pv_uv;
void main() {
  pv_uv = gl_MultiTexCoord0.st;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

// NaN becomes 0 and infinities the largest half of their sign before the transform, as on the CPU route;
// the result is rounded to bytes first so that the lookups see the same codes as there.
constexpr const char *main_text = R"(
float pv_finite(float v) {
  if (isnan(v)) return 0.0;
  if (isinf(v)) return v > 0.0 ? 65504.0 : -65504.0;
  return v;
}
void main() {
  vec4 c = texture(pv_frame, pv_uv);
  c = vec4(pv_finite(c.r), pv_finite(c.g), pv_finite(c.b), pv_finite(c.a));
  float a = c.a;
  c = pv_to_linear(c);
  c.rgb *= pv_gain;
  if (pv_inv_gamma != 1.0) c.rgb = sign(c.rgb) * pow(abs(c.rgb), vec3(pv_inv_gamma));
  c = pv_to_display(c);
  vec3 q = floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
  if (pv_use_lookup) {
    vec3 u = (q + 0.5) / 256.0;
    gl_FragColor = vec4(texture(pv_lookup, vec2(u.r, 0.5)).r, texture(pv_lookup, vec2(u.g, 0.5)).g,
                        texture(pv_lookup, vec2(u.b, 0.5)).b, clamp(a, 0.0, 1.0));
  } else {
    gl_FragColor = vec4(q / 255.0, clamp(a, 0.0, 1.0));
  }
}
)";

// Goes first in the assembled fragment shader, because #version must precede all other code and
// the uniforms must be declared before main_text uses them.
constexpr const char *declarations = R"(#version 130
in vec2 pv_uv;
uniform sampler2D pv_frame;
uniform sampler2D pv_lookup;
uniform float pv_gain;
uniform float pv_inv_gamma;
uniform bool pv_use_lookup;
)";

// What is loaded on the GPU, with the keys that tell whether it still matches the next picture.
struct gpu_state {
  bool failed = false;
  unsigned context = 0;  // serial of the context the objects below live in
  uint64_t key = 0;
  GLuint program = 0;
  std::vector<GLuint> lut_textures;
  std::vector<GLenum> lut_targets;
  GLuint frame = 0, lookup = 0;
  const void *frame_identity = nullptr;
  long frame_serial = -1;
  int frame_width = 0, frame_height = 0;
  // A starting value meant to differ from the first lookup's key, so that the first table is
  // uploaded.
  uint64_t lookup_key = ~uint64_t(0);
  // Location -1 is what GL gives for an unknown uniform, and setting it is silently ignored.
  GLint at_gain = -1, at_inv_gamma = -1, at_use_lookup = -1;
  GLint max_size = 0;
};

// One per thread, as the window record; only the viewer's main thread draws pictures.
thread_local gpu_state gs;

bool compiled(GLuint shader, std::string &why) {
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  // Zero-filled and read with one byte less than its size, so the log ends in a null even when GL
  // writes nothing.
  char log[1024] = {};
  glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
  why = std::string("the colour shader does not compile: ") + log;
  return false;
}

// Returns 0 on failure with the compiler's log in `why`; the caller owns a shader it gets back.
GLuint shader_of(GLenum kind, const std::string &text, std::string &why) {
  GLuint s = glCreateShader(kind);
  const char *src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  if (compiled(s, why)) return s;
  glDeleteShader(s);
  return 0;
}

// Works on the program in use, so build_program calls glUseProgram before it.
void set_uniform(GLuint program, const colour::gpu_uniform &u) {
  GLint at = glGetUniformLocation(program, u.name.c_str());
  // The GLSL compiler drops uniforms that do not affect the result, so a missing name is no error.
  if (at < 0) return;
  using k = colour::gpu_uniform::kind;
  switch (u.type) {
    case k::scalar:
      if (!u.floats.empty()) glUniform1f(at, u.floats[0]);
      break;
    case k::boolean:
      if (!u.ints.empty()) glUniform1i(at, u.ints[0]);
      break;
    case k::vec3:
      if (u.floats.size() == 3) glUniform3f(at, u.floats[0], u.floats[1], u.floats[2]);
      break;
    case k::float_array:
      if (!u.floats.empty()) glUniform1fv(at, GLsizei(u.floats.size()), u.floats.data());
      break;
    case k::int_array:
      if (!u.ints.empty()) glUniform1iv(at, GLsizei(u.ints.size()), u.ints.data());
      break;
  }
}

// Binds the new texture on the active unit and leaves it there; the caller picks the unit first
// and keeps the name and target for later binding and deletion.
void upload_lut(const colour::gpu_texture &t, GLuint &name, GLenum &target) {
  glGenTextures(1, &name);
  target = t.dimensions == 3 ? GL_TEXTURE_3D : t.dimensions == 2 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
  glBindTexture(target, name);
  // The default minifying filter expects mipmaps, and a texture with only level 0 would then be
  // incomplete; both filters offered here do without them.
  GLint filter = t.linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glTexParameteri(target, wrap, GL_CLAMP_TO_EDGE);
  // One-channel tables are stored as red only, others as RGB, in 32-bit floats so that table
  // values are not rounded to bytes.
  GLenum format = t.channels == 1 ? GL_RED : GL_RGB;
  GLint internal = t.channels == 1 ? GL_R32F : GL_RGB32F;
  const float *v = t.values.empty() ? nullptr : t.values.data();
  if (target == GL_TEXTURE_3D)
    glTexImage3D(target, 0, internal, t.width, t.height, t.depth, 0, format, GL_FLOAT, v);
  else if (target == GL_TEXTURE_2D)
    glTexImage2D(target, 0, internal, t.width, t.height, 0, format, GL_FLOAT, v);
  else
    glTexImage1D(target, 0, internal, t.width, 0, format, GL_FLOAT, v);
}

// Nearest filtering keeps texels unmixed: zoomed pixels stay square blocks, and a lookup gives
// back exact table entries.
GLuint plain_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return name;
}

// The context must give GLSL 1.30 and float textures (OpenGL 3.0).
bool context_fits(std::string &why) {
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  // atoi stops at the first character that is not a digit, so "3.1" gives 3; a missing version
  // string counts as 0.
  int major = version ? std::atoi(version) : 0;
  if (major >= 3) return true;
  why = std::string("the OpenGL context is version ") + (version ? version : "unknown") +
        ", the colour shader needs 3.0";
  return false;
}

// Clears the names without deleting them. They belonged to the previous context, and in the new
// one the same numbers could name other objects.
void forget_objects() {
  gs.program = 0;
  gs.lut_textures.clear();
  gs.lut_targets.clear();
  gs.frame = gs.lookup = 0;
  gs.frame_identity = nullptr;
  gs.frame_serial = -1;
  gs.frame_width = gs.frame_height = 0;
  gs.lookup_key = ~uint64_t(0);
  gs.key = 0;
}

// Deletes the program and its tables in the current context, but leaves the frame and lookup
// textures, which do not depend on the transform.
void drop_program() {
  if (gs.program) glDeleteProgram(gs.program);
  if (!gs.lut_textures.empty()) glDeleteTextures(GLsizei(gs.lut_textures.size()), gs.lut_textures.data());
  gs.program = 0;
  gs.lut_textures.clear();
  gs.lut_targets.clear();
}

bool build_program(const colour_program &p, std::string &why) {
  drop_program();
  // The two transform texts supply pv_to_linear and pv_to_display, so they must stand before
  // main_text, which calls them.
  std::string fragment = std::string(declarations) + p.to_linear.text + "\n" + p.to_display.text + main_text;
  GLuint vs = shader_of(GL_VERTEX_SHADER, vertex_text, why);
  if (!vs) return false;
  GLuint fs = shader_of(GL_FRAGMENT_SHADER, fragment, why);
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  glLinkProgram(prog);
  // A deleted shader lives on while attached, so these two go away together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(prog, sizeof log - 1, nullptr, log);
    why = std::string("the colour shader does not link: ") + log;
    glDeleteProgram(prog);
    return false;
  }
  gs.program = prog;
  // glUniform calls act on the program in use, so it is bound before any uniform is set.
  glUseProgram(prog);
  glUniform1i(glGetUniformLocation(prog, "pv_frame"), 0);
  glUniform1i(glGetUniformLocation(prog, "pv_lookup"), 1);
  gs.at_gain = glGetUniformLocation(prog, "pv_gain");
  gs.at_inv_gamma = glGetUniformLocation(prog, "pv_inv_gamma");
  gs.at_use_lookup = glGetUniformLocation(prog, "pv_use_lookup");
  // Units 0 and 1 are taken by the frame and the byte lookup. With two tables in to_linear and one
  // in to_display, the tables get units 2, 3 and 4; draw_half_picture binds them again in the same
  // order.
  int unit = 2;
  for (const colour::gpu_shader *s : {&p.to_linear, &p.to_display}) {
    for (const colour::gpu_texture &t : s->textures) {
      GLuint name = 0;
      GLenum target = 0;
      glActiveTexture(GLenum(GL_TEXTURE0 + unit));
      upload_lut(t, name, target);
      gs.lut_textures.push_back(name);
      gs.lut_targets.push_back(target);
      glUniform1i(glGetUniformLocation(prog, t.sampler.c_str()), unit);
      unit++;
    }
    for (const colour::gpu_uniform &u : s->uniforms) set_uniform(prog, u);
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  // Catches errors from all the set-up above, such as a table the context cannot hold; this relies
  // on the caller having emptied the error queue.
  if (glGetError() != GL_NO_ERROR) {
    why = "the colour shader's lookup textures do not load";
    drop_program();
    return false;
  }
  // Set only after everything succeeded, so the key describes a program that is complete.
  gs.key = p.key;
  return true;
}

// Leaves the frame bound on unit 0 whether or not it uploads. Pixels are taken as loaded when
// identity, serial and size all match, so changed pixels need a new serial or identity.
void upload_frame(const half_picture &pic) {
  glActiveTexture(GL_TEXTURE0);
  if (!gs.frame) gs.frame = plain_texture();
  glBindTexture(GL_TEXTURE_2D, gs.frame);
  if (gs.frame_identity == pic.identity && gs.frame_serial == pic.serial && gs.frame_width == pic.width &&
      gs.frame_height == pic.height)
    return;
  // Rows are tightly packed, at 4 halves or 8 bytes a pixel.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  // An unchanged size lets the new pixels overwrite the existing storage; otherwise the texture is
  // allocated anew. The recorded size starts at 0, so a first frame is allocated.
  if (gs.frame_width == pic.width && gs.frame_height == pic.height)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pic.width, pic.height, GL_RGBA, GL_HALF_FLOAT, pic.pixels);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, pic.width, pic.height, 0, GL_RGBA, GL_HALF_FLOAT, pic.pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gs.frame_identity = pic.identity;
  gs.frame_serial = pic.serial;
  gs.frame_width = pic.width;
  gs.frame_height = pic.height;
}

void upload_lookup(const half_picture &pic) {
  glActiveTexture(GL_TEXTURE1);
  if (!gs.lookup) gs.lookup = plain_texture();
  glBindTexture(GL_TEXTURE_2D, gs.lookup);
  // Without a lookup the texture may stay empty, because pv_use_lookup is then false and the
  // shader does not sample it.
  if (pic.lookup && gs.lookup_key != pic.lookup_key) {
    // Byte v of each channel goes through that channel's table: R, G and B of texel v.
    uint8_t texels[256 * 4];
    for (int v = 0; v < 256; v++) {
      // The red table starts at entry 768, green at 512 and blue at 256. Red byte 200 takes its
      // value from entry 968, and the shader finds it at (200 + 0.5) / 256, the centre of texel
      // 200.
      texels[v * 4] = pic.lookup[3 * 256 + v];
      texels[v * 4 + 1] = pic.lookup[2 * 256 + v];
      texels[v * 4 + 2] = pic.lookup[1 * 256 + v];
      texels[v * 4 + 3] = 255;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gs.lookup_key = pic.lookup_key;
  }
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

// Returns true once the quad is drawn. On false, `why` holds the reason only for a failure found
// in this call; it is left alone when an earlier failure stands or no context can be made current.
bool draw_half_picture(const colour_program &program, const half_picture &pic, std::string &why) {
  if (gs.failed || !make_current()) return false;
  window_record &r = record();
  // Must run before any stored GL name is used, since a changed serial means those names are no
  // longer valid.
  if (gs.context != r.gl_serial) {
    // A new context: the old one took its objects with it.
    forget_objects();
    gs.context = r.gl_serial;
    if (!context_fits(why)) {
      gs.failed = true;
      return false;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gs.max_size);
  }
  // Checked before the upload so that the caller gets a clear reason instead of a bare GL error.
  if (pic.width > gs.max_size || pic.height > gs.max_size) {
    why = "the picture is larger than the OpenGL context's textures";
    gs.failed = true;
    return false;
  }
  // Empties errors left by earlier drawing, which the checks in build_program and at the end would
  // otherwise take for their own.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The key alone is not enough: forget_objects sets it to 0, which could equal a real key, so a
  // missing program also forces a build.
  if (gs.key != program.key || !gs.program) {
    if (!build_program(program, why)) {
      gs.failed = true;
      return false;
    }
  }
  upload_frame(pic);
  upload_lookup(pic);
  glUseProgram(gs.program);
  // Other drawing may have changed the bindings since the last call, so the tables are bound again
  // to the units their samplers were given.
  for (size_t i = 0; i < gs.lut_textures.size(); i++) {
    glActiveTexture(GLenum(GL_TEXTURE2 + i));
    glBindTexture(gs.lut_targets[i], gs.lut_textures[i]);
  }
  glActiveTexture(GL_TEXTURE0);
  // Gain, gamma and the lookup switch are plain uniforms set on each draw, so changing them needs
  // no new program.
  glUniform1f(gs.at_gain, pic.gain);
  glUniform1f(gs.at_inv_gamma, pic.inv_gamma);
  glUniform1i(gs.at_use_lookup, pic.lookup ? 1 : 0);

  // Window pixels with edges on whole numbers, whatever mapping the caller has set.
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, vp[2], 0, vp[3], -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Texture coordinates are fractions of the whole frame: x = 100 and w = 50 in a frame 200 wide
  // give u from 0.5 to 0.75.
  float u0 = float(pic.x) / float(pic.width), u1 = float(pic.x + pic.w) / float(pic.width);
  float v0 = float(pic.y) / float(pic.height), v1 = float(pic.y + pic.h) / float(pic.height);
  // Each source pixel covers zoom by zoom window pixels: left = 10, w = 50 and zoom = 2 span x
  // from 10 to 110.
  float x0 = float(pic.left), x1 = float(pic.left + pic.w * pic.zoom);
  float y0 = float(pic.bottom), y1 = float(pic.bottom + pic.h * pic.zoom);
  glBegin(GL_QUADS);
  glTexCoord2f(u0, v0);
  glVertex2f(x0, y0);
  glTexCoord2f(u1, v0);
  glVertex2f(x1, y0);
  glTexCoord2f(u1, v1);
  glVertex2f(x1, y1);
  glTexCoord2f(u0, v1);
  glVertex2f(x0, y1);
  glEnd();
  // Both matrices go back to the caller's mapping, and the matrix mode ends on GL_MODELVIEW, as
  // set_projection leaves it.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  // Returns to fixed-function drawing, which the rectangles, lines and text of the other drawing
  // calls depend on.
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() != GL_NO_ERROR) {
    why = "the colour shader does not draw";
    gs.failed = true;
    return false;
  }
  return true;
}

}  // namespace display
