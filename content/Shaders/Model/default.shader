# The model shader of materials without one of their own, and of surfaces without a material.
# Reads: vertex_position, vertex_normal, vertex_color (stored inverted: rgb = 1 - c);
#   the instance matrices: the "instancematrices" block (std140, mat4 matrix[256], binding 1),
#   indexed by gl_InstanceID; with "#define ENTITYMATRIX" in the defines, the "entitymatrix"
#   uniform instead (and a "bonematrices" block, so batches feed it one instance at a time).
#   Each instance matrix carries the instance colour in its rows' w (rgb stored inverted as the
#   vertex colours are, so the colour (0, 0, 0, 1) models draw with is plain); the matrix is
#   rebuilt with w = (0, 0, 0, 1).
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4), materialcolorspecular (vec4),
#   decalmode (int), clipplane0 (vec4): while a water reflection renders, the water plane; what
#   lies on its normal's side (under the water) is not drawn. (0, 0, 0, 0) otherwise.
# Writes the G-buffer (see README.md): fragData0 colour, fragData1 normal, fragData2 material.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

#ifdef ENTITYMATRIX
uniform mat4 entitymatrix;
layout(std140) uniform bonematrices
{
    mat4 bone[256];
} bones;
#else
layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;
#endif

in vec3 vertex_position;
in vec3 vertex_normal;
in vec4 vertex_color;

out vec4 ex_color;
out vec3 ex_normal;
out vec3 ex_position;

void main()
{
#ifdef ENTITYMATRIX
    mat4 m = entitymatrix * bones.bone[0];
    m[0].w = entitymatrix[0].w;
    m[1].w = entitymatrix[1].w;
    m[2].w = entitymatrix[2].w;
    m[3].w = entitymatrix[3].w;
#else
    mat4 m = instances.matrix[gl_InstanceID];
#endif
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    vec4 position = m * vec4(vertex_position, 1.0);
    ex_position = position.xyz;
    gl_Position = projectioncameramatrix * position;
    ex_normal = mat3(m) * vertex_normal;
    vec4 color = vec4(1.0 - vertex_color.rgb, vertex_color.a);
    ex_color = color * vec4(1.0 - instancecolor.rgb, instancecolor.a);
}

@OpenGL4.Fragment
#version 400

uniform vec4 materialcolordiffuse;
uniform vec4 materialcolorspecular;
uniform int decalmode;
uniform vec4 clipplane0;

in vec4 ex_color;
in vec3 ex_normal;
in vec3 ex_position;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    if (dot(clipplane0, vec4(ex_position, 1.0)) > 0.0) discard;
    fragData0 = ex_color * materialcolordiffuse;
    vec3 normal = length(ex_normal) > 0.0 ? normalize(ex_normal) : vec3(0.0, 0.0, 0.0);
    fragData1 = vec4(normal * 0.5 + 0.5, 1.0);
    fragData2 = vec4(materialcolorspecular.rgb, float(decalmode) / 255.0);
}
