# The terrain's patches for a water reflection camera with lighting: heights from the height
# texture, colour and detail normal from the one clipmap level such a camera keeps (the whole
# terrain).
# Reads: vertex_position, the "instancematrices" block and texture0 (the height texture) as
#   terrain.shader reads them; texture1: the colour of clipmap level 0; texture2: the normal map
#   (world-space normals as n * 0.5 + 0.5, texel = sample); texture3: the detail normal of level 0
#   (tangent space: x along world x, y along world -z);
#   texturerange[7] (float, element 0: the terrain's width), renderposition[8] (vec2, element 0: the
#   level's centre); projectioncameramatrix (mat4), materialcolordiffuse (vec4), decalmode (int),
#   clipplane0 (vec4: the water plane while the reflection renders; what lies under it is dropped).
# Writes the G-buffer (see ../Model/README.md): fragData0 colour, fragData1 world normal (lit),
#   fragData2 no specular and decalmode / 255.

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

uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;
uniform float texturerange[7];
uniform vec2 renderposition[8];
uniform vec4 materialcolordiffuse;
uniform int decalmode;
uniform vec4 clipplane0;

in vec3 ex_position;
in vec2 ex_terraincoords;
in vec4 ex_color;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    if (dot(clipplane0, vec4(ex_position, 1.0)) > 0.0) discard;
    vec2 uv = (ex_position.xz - renderposition[0]) / max(texturerange[0], 1e-6) + 0.5;
    vec4 color = texture(texture1, uv);
    vec3 normal = normalize(texture(texture2, ex_terraincoords).xyz * 2.0 - 1.0);
    vec3 tangent = normalize(vec3(1.0, 0.0, 0.0) - normal * normal.x);
    vec3 bitangent = cross(tangent, normal);
    vec3 d = texture(texture3, uv).xyz * 2.0 - 1.0;
    if (dot(d, d) < 1e-4) d = vec3(0.0, 0.0, 1.0);
    vec3 shaded = normalize(tangent * d.x - bitangent * d.y + normal * max(d.z, 0.05));
    fragData0 = vec4(color.rgb * ex_color.rgb * materialcolordiffuse.rgb, 1.0);
    fragData1 = vec4(shaded * 0.5 + 0.5, 1.0);
    fragData2 = vec4(0.0, 0.0, 0.0, float(decalmode) / 255.0);
}
