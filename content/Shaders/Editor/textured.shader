# The editor's textured render mode (camera render mode 2, materials with a texture in slot 0):
# the diffuse texture times the material's diffuse colour, without lights.
# Reads: vertex_position, vertex_texcoords0, the "instancematrices" block (std140,
#   mat4 matrix[256]), projectioncameramatrix (mat4), materialcolordiffuse (vec4),
#   texture0 (sampler2D, unit 0).
# Writes: fragData0 colour, fragData1 a zero normal (unlit: alpha 0), fragData2 zero.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;
in vec2 vertex_texcoords0;

out vec2 ex_texcoords;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_texcoords = vertex_texcoords0;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform vec4 materialcolordiffuse;

in vec2 ex_texcoords;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = texture(texture0, ex_texcoords) * materialcolordiffuse;
    fragData1 = vec4(0.5, 0.5, 0.5, 0.0);
    fragData2 = vec4(0.0);
}
