# The debug surfaces of navigation tiles: flat and unlit, in the colour the camera gives each
# surface (its material's diffuse colour, black for lines); the material blends them over the scene.
# Reads: vertex_position, vertex_color (stored inverted: rgb = 1 - c; absent, (0, 0, 0, 1), white);
#   the "instancematrices" block (std140, mat4 matrix[256], binding 1), indexed by gl_InstanceID,
#   each the surface's placement (the identity for tiles) with the instance colour in its rows' w
#   (rgb stored inverted); projectioncameramatrix (mat4).
# Writes fragData0 = vertex colour × instance colour. fragData1 and fragData2 have alpha 0: blended,
#   the scene's normal and material under the surface stay, so the tint is lit as the ground is.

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
    vec4 instancecolor = vec4(1.0 - m[0].w, 1.0 - m[1].w, 1.0 - m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a) * instancecolor;
}

@OpenGL4.Fragment
#version 400

in vec4 ex_color;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = ex_color;
    fragData1 = vec4(0.0);
    fragData2 = vec4(0.0);
}
