# The editor's solid render mode (camera render mode 1): every surface in its material's diffuse
# colour, shaded by the angle of its normal to the camera's view, without textures or lights.
# Reads: vertex_position, vertex_normal, the "instancematrices" block (std140, mat4 matrix[256]),
#   projectioncameramatrix (mat4), cameramatrix (mat4), materialcolordiffuse (vec4).
# Writes: fragData0 colour, fragData1 normal (unlit: alpha 0), fragData2 zero.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;
in vec3 vertex_normal;

out vec3 ex_normal;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_normal = mat3(m) * vertex_normal;
}

@OpenGL4.Fragment
#version 400

uniform mat4 cameramatrix;
uniform vec4 materialcolordiffuse;

in vec3 ex_normal;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    vec3 normal = length(ex_normal) > 0.0 ? normalize(ex_normal) : vec3(0.0, 0.0, -1.0);
    // The camera looks down its own +z.
    float facing = abs(dot(normal, normalize(cameramatrix[2].xyz + vec3(0.0, 0.0, 1e-6))));
    fragData0 = vec4(materialcolordiffuse.rgb * (0.35 + 0.65 * facing), materialcolordiffuse.a);
    fragData1 = vec4(normal * 0.5 + 0.5, 0.0);
    fragData2 = vec4(0.0);
}
