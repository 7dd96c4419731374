# The unlit model shader (the physics debug material): instanced like Shaders/Model/default.shader.
# Reads: vertex_position, vertex_color (stored inverted), the "instancematrices" block (std140,
#   mat4 matrix[256], instance colour in the rows' w, rgb stored inverted),
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4), decalmode (int).
# Writes: fragData0 colour, fragData1 a zero normal with alpha 0 (unlit), fragData2 as the default.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;
in vec4 vertex_color;

out vec4 ex_color;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a) * vec4(1.0 - instancecolor.rgb, instancecolor.a);
}

@OpenGL4.Fragment
#version 400

uniform vec4 materialcolordiffuse;
uniform int decalmode;

in vec4 ex_color;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = ex_color * materialcolordiffuse;
    fragData1 = vec4(0.5, 0.5, 0.5, 0.0);
    fragData2 = vec4(0.0, 0.0, 0.0, float(decalmode) / 255.0);
}
