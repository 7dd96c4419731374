# The terrain's patches for a camera with textures off drawing lines (draw mode 2, which turns the
# polygon mode to lines): the mesh's edges in the material's diffuse colour, a little darker where
# the ground faces away from a fixed light from above.
# Reads: vertex_position, the "instancematrices" block and texture0 (the height texture) as
#   terrain.shader reads them; texture8: the normal map (world-space normals as n * 0.5 + 0.5,
#   texel = sample); projectioncameramatrix (mat4), materialcolordiffuse (vec4).
# Writes: fragData0 the colour; fragData1 the world normal, unlit (alpha 0); fragData2 zero.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform sampler2D texture0;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;

out vec3 ex_position;
out vec2 ex_terraincoords;
out vec4 ex_color;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    // The patch corner in samples from the grid's first row: the translation undoes the scale and
    // the centring.
    ivec2 size = textureSize(texture0, 0);
    vec2 corner = m[3].xz / vec2(m[0].x, m[2].z) + vec2(size) * 0.5;
    vec2 samplepoint = corner + vertex_position.xz;
    ivec2 texel = clamp(ivec2(floor(samplepoint + 0.5)), ivec2(0), size - 1);
    float height = texelFetch(texture0, texel, 0).r;
    vec4 position = m * vec4(vertex_position.x, height, vertex_position.z, 1.0);
    ex_position = position.xyz;
    ex_terraincoords = (samplepoint + 0.5) / vec2(size);
    ex_color = vec4(1.0 - instancecolor.rgb, instancecolor.a);
    gl_Position = projectioncameramatrix * position;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture8;
uniform vec4 materialcolordiffuse;

in vec3 ex_position;
in vec2 ex_terraincoords;
in vec4 ex_color;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    vec3 normal = normalize(texture(texture8, ex_terraincoords).xyz * 2.0 - 1.0);
    float light = 0.6 + 0.4 * max(dot(normal, normalize(vec3(0.3, 1.0, 0.2))), 0.0);
    fragData0 = vec4(materialcolordiffuse.rgb * ex_color.rgb * light, materialcolordiffuse.a);
    fragData1 = vec4(normal * 0.5 + 0.5, 0.0);
    fragData2 = vec4(0.0);
}
