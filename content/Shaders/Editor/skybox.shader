# The camera's skybox: an inside-out box centred on the camera, not turned, textured with a cube map
# looked up by the direction from the box's centre.
# Reads: vertex_position, the "instancematrices" block (std140, mat4 matrix[256], binding 1; the
#   box's matrix, its colour in the rows' w), projectioncameramatrix (mat4),
#   texture0 (samplerCube, unit 0): the skybox.
# Writes the G-buffer: fragData0 the sky's colour, fragData1 no normal and unlit (alpha 0), so the
#   light passes leave it as it is; fragData2 zero (nothing for decals).

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;

out vec3 ex_direction;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_direction = vertex_position;
}

@OpenGL4.Fragment
#version 400

uniform samplerCube texture0;

in vec3 ex_direction;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = vec4(texture(texture0, normalize(ex_direction)).rgb, 1.0);
    fragData1 = vec4(0.5, 0.5, 0.5, 0.0);
    fragData2 = vec4(0.0);
}
