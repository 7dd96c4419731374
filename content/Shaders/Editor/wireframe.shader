# The editor's wireframe render mode (camera draw mode 2): a brush hull's edge lines (a surface of
# draw mode 2, lines) and its face overlay, flat in the material's diffuse colour, without lights.
# Reads: vertex_position, the "instancematrices" block (std140, mat4 matrix[256]),
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4).
# Writes: fragData0 colour, fragData1 a zero normal (unlit: alpha 0), fragData2 zero.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

uniform vec4 materialcolordiffuse;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = materialcolordiffuse;
    fragData1 = vec4(0.0);
    fragData2 = vec4(0.0);
}
