# The model shader of materials with a diffuse texture and a normal map, cut out where the texture's
#   alpha is below 0.5.
# Variant of one body (see README.md): DIFFUSE, NORMALMAP, ALPHAMASK.
# Reads: vertex_position, vertex_normal, vertex_color (stored inverted: rgb = 1 - c),
#   vertex_texcoords0, vertex_tangent, vertex_binormal (u and v directions);
#   the "instancematrices" block (std140, mat4 matrix[256], binding 1) indexed by gl_InstanceID,
#   each matrix with the instance colour in its rows' w (rgb inverted);
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4), materialcolorspecular (vec4),
#   decalmode (int), clipplane0 (vec4: what lies on its normal's side is not drawn);
#   texture0 (sampler2D): the diffuse texture, times the colours;
#   texture1 (sampler2D): the normal map, rgb = n * 0.5 + 0.5 in the face's (u, v, normal) frame.
# Writes the G-buffer (see README.md): fragData0 colour, fragData1 normal, fragData2 specular.

@OpenGL4.Vertex
#version 400
#define DIFFUSE
#define NORMALMAP
#define ALPHAMASK

uniform mat4 projectioncameramatrix;

#ifdef SKINNED
uniform mat4 entitymatrix;
layout(std140) uniform bonematrices
{
    mat4 bone[256];
} bones;
in ivec4 vertex_boneindices;
in vec4 vertex_boneweights;
#else
layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;
#endif

in vec3 vertex_position;
in vec3 vertex_normal;
in vec4 vertex_color;
#ifdef DIFFUSE
in vec2 vertex_texcoords0;
out vec2 ex_texcoords;
#endif
#ifdef NORMALMAP
in vec3 vertex_tangent;
in vec3 vertex_binormal;
out vec3 ex_tangent;
out vec3 ex_binormal;
#endif

out vec4 ex_color;
out vec3 ex_normal;
out vec3 ex_position;

#ifdef SKINNED
// The vertex carried by up to four bones, by weight; one that no bone carries stays in place.
mat4 Skin()
{
    float total = dot(vertex_boneweights, vec4(1.0));
    if (total <= 0.0) return mat4(1.0);
    mat4 skin = bones.bone[vertex_boneindices.x] * vertex_boneweights.x
        + bones.bone[vertex_boneindices.y] * vertex_boneweights.y
        + bones.bone[vertex_boneindices.z] * vertex_boneweights.z
        + bones.bone[vertex_boneindices.w] * vertex_boneweights.w;
    skin /= total;
    // The engine leaves each bone matrix's w components unwritten.
    skin[0].w = 0.0;
    skin[1].w = 0.0;
    skin[2].w = 0.0;
    skin[3].w = 1.0;
    return skin;
}
#endif

void main()
{
#ifdef SKINNED
    mat4 m = entitymatrix;
#else
    mat4 m = instances.matrix[gl_InstanceID];
#endif
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
#ifdef SKINNED
    m = m * Skin();
#endif
    vec4 position = m * vec4(vertex_position, 1.0);
    ex_position = position.xyz;
    gl_Position = projectioncameramatrix * position;
    mat3 turn = mat3(m);
    ex_normal = turn * vertex_normal;
#ifdef DIFFUSE
    ex_texcoords = vertex_texcoords0;
#endif
#ifdef NORMALMAP
    ex_tangent = turn * vertex_tangent;
    ex_binormal = turn * vertex_binormal;
#endif
    vec4 color = vec4(1.0 - vertex_color.rgb, vertex_color.a);
    ex_color = color * vec4(1.0 - instancecolor.rgb, instancecolor.a);
}

@OpenGL4.Fragment
#version 400
#define DIFFUSE
#define NORMALMAP
#define ALPHAMASK

#ifdef DIFFUSE
uniform sampler2D texture0;
in vec2 ex_texcoords;
#endif
#ifdef NORMALMAP
uniform sampler2D texture1;
in vec3 ex_tangent;
in vec3 ex_binormal;
#endif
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
    vec4 color = ex_color * materialcolordiffuse;
#ifdef DIFFUSE
    vec4 texel = texture(texture0, ex_texcoords);
#ifdef ALPHAMASK
    if (texel.a < 0.5) discard;
#endif
    color *= texel;
#endif
    vec3 normal = length(ex_normal) > 0.0 ? normalize(ex_normal) : vec3(0.0, 0.0, 0.0);
#ifdef NORMALMAP
    // The map's red along the tangent (u), green along the binormal (v), blue out of the face;
    // a face without a tangent frame keeps its own normal.
    if (length(normal) > 0.0 && length(ex_tangent) > 0.0 && length(ex_binormal) > 0.0)
    {
        vec3 bump = texture(texture1, ex_texcoords).xyz * 2.0 - 1.0;
        vec3 n = normalize(ex_tangent) * bump.x + normalize(ex_binormal) * bump.y + normal * bump.z;
        if (length(n) > 0.0) normal = normalize(n);
    }
#endif
    fragData0 = color;
    fragData1 = vec4(normal * 0.5 + 0.5, 1.0);
    fragData2 = vec4(materialcolorspecular.rgb, float(decalmode) / 255.0);
}
