# The shadow pass of materials without a shadow shader of their own: depth only, from a light.
# Reads: vertex_position; the instance matrices as Model/default.shader reads them (the
#   "instancematrices" block, or "entitymatrix" with "#define ENTITYMATRIX"; the colour in the
#   rows' w is dropped); projectioncameramatrix (the light's, set by its shadow render).
# Writes: depth only; shadow targets have no colour attachment.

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

void main()
{
#ifdef ENTITYMATRIX
    mat4 m = entitymatrix * bones.bone[0];
#else
    mat4 m = instances.matrix[gl_InstanceID];
#endif
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

void main()
{
}
