# The terrain's patches for a textured camera without lighting (lighting mode other than 1): the
# clipmap colour as terrain.shader chooses it, shaded by the ground's normal under a fixed light
# from above, since no light pass follows.
# Reads: vertex_position, the "instancematrices" block, texture0..15, texturerange[7] and
#   renderposition[8] as terrain.shader reads them; projectioncameramatrix (mat4),
#   materialcolordiffuse (vec4), decalmode (int), clipplane0 (vec4).
# Writes: fragData0 the shaded colour; fragData1 the world normal, unlit (alpha 0); fragData2 no
#   specular and decalmode / 255.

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
uniform sampler2D texture4;
uniform sampler2D texture5;
uniform sampler2D texture6;
uniform sampler2D texture7;
uniform sampler2D texture8;
uniform sampler2D texture9;
uniform sampler2D texture10;
uniform sampler2D texture11;
uniform sampler2D texture12;
uniform sampler2D texture13;
uniform sampler2D texture14;
uniform sampler2D texture15;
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

// Level coordinates: 0..1 across the level's extent around its centre.
vec2 LevelCoords(int level, vec2 world)
{
    return (world - renderposition[level]) / max(texturerange[level], 1e-6) + 0.5;
}

// How much a level shows over the coarser ones: all of it inside, fading out near its edge, none
// outside it or when it has no extent.
float LevelCover(int level, vec2 world)
{
    vec2 d = abs(LevelCoords(level, world) - 0.5);
    return texturerange[level] > 0.0 ? 1.0 - smoothstep(0.40, 0.48, max(d.x, d.y)) : 0.0;
}

void main()
{
    if (dot(clipplane0, vec4(ex_position, 1.0)) > 0.0) discard;
    vec2 world = ex_position.xz;

    // Every level sampled (a sampler cannot be chosen per pixel), the finer ones laid over the
    // coarser where they cover the point: the finest level that holds it, fading into the next.
    vec4 color = texture(texture1, LevelCoords(0, world));
    vec4 detail = texture(texture9, LevelCoords(0, world));
    float cover = LevelCover(1, world);
    color = mix(color, texture(texture2, LevelCoords(1, world)), cover);
    detail = mix(detail, texture(texture10, LevelCoords(1, world)), cover);
    cover = LevelCover(2, world);
    color = mix(color, texture(texture3, LevelCoords(2, world)), cover);
    detail = mix(detail, texture(texture11, LevelCoords(2, world)), cover);
    cover = LevelCover(3, world);
    color = mix(color, texture(texture4, LevelCoords(3, world)), cover);
    detail = mix(detail, texture(texture12, LevelCoords(3, world)), cover);
    cover = LevelCover(4, world);
    color = mix(color, texture(texture5, LevelCoords(4, world)), cover);
    detail = mix(detail, texture(texture13, LevelCoords(4, world)), cover);
    cover = LevelCover(5, world);
    color = mix(color, texture(texture6, LevelCoords(5, world)), cover);
    detail = mix(detail, texture(texture14, LevelCoords(5, world)), cover);
    cover = LevelCover(6, world);
    color = mix(color, texture(texture7, LevelCoords(6, world)), cover);
    detail = mix(detail, texture(texture15, LevelCoords(6, world)), cover);

    // The detail normal turned onto the ground's own, which the normal map holds.
    vec3 normal = normalize(texture(texture8, ex_terraincoords).xyz * 2.0 - 1.0);
    vec3 tangent = normalize(vec3(1.0, 0.0, 0.0) - normal * normal.x);
    vec3 bitangent = cross(tangent, normal);
    vec3 d = detail.xyz * 2.0 - 1.0;
    if (dot(d, d) < 1e-4) d = vec3(0.0, 0.0, 1.0);
    vec3 shaded = normalize(tangent * d.x - bitangent * d.y + normal * max(d.z, 0.05));

    float light = 0.35 + 0.65 * max(dot(shaded, normalize(vec3(0.3, 1.0, 0.2))), 0.0);
    fragData0 = vec4(color.rgb * ex_color.rgb * materialcolordiffuse.rgb * light, 1.0);
    fragData1 = vec4(shaded * 0.5 + 0.5, 0.0);
    fragData2 = vec4(0.0, 0.0, 0.0, float(decalmode) / 255.0);
}
