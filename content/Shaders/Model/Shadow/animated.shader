# The shadow pass of skinned surfaces: depth only, from a light.
# Variant of one body (see ../README.md): SKINNED.
# Reads: vertex_position, vertex_boneindices, vertex_boneweights; projectioncameramatrix (the
#   light's);
#   "entitymatrix" and the "bonematrices" block (std140, mat4 bone[256]).
# Writes: depth only.

@OpenGL4.Vertex
#version 400
#define SKINNED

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
#ifdef ALPHAMASK
in vec2 vertex_texcoords0;
out vec2 ex_texcoords;
#endif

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
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
#ifdef SKINNED
    m = m * Skin();
#endif
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
#ifdef ALPHAMASK
    ex_texcoords = vertex_texcoords0;
#endif
}

@OpenGL4.Fragment
#version 400
#define SKINNED

#ifdef ALPHAMASK
uniform sampler2D texture0;
in vec2 ex_texcoords;
#endif

void main()
{
#ifdef ALPHAMASK
    if (texture(texture0, ex_texcoords).a < 0.5) discard;
#endif
}
