# The terrain's patches for a lit, textured camera: heights from the height texture, colour and
# detail normal from the camera's clipmaps, the finest level that holds the point blended into the
# next coarser one near its edge.
# Reads: vertex_position (x and z: the patch mesh in samples, 0..64; y unused);
#   the "instancematrices" block (std140, mat4 matrix[256], binding 1): per patch the terrain's
#   scale on the diagonal and the patch corner (samples x scale) as translation, the instance
#   colour in the rows' w (rgb stored inverted);
#   texture0: the height texture (one channel, 0..1 of scale y), texel (x, z) = sample (x, z);
#   texture1..7: the colour of clipmap levels 0..6; texture8: the normal map (world-space normals
#   as n * 0.5 + 0.5, texel = sample); texture9..15: the detail normal of levels 0..6 (tangent
#   space as normal-map images hold it: x along world x, y along world -z, the image's up; as
#   n * 0.5 + 0.5);
#   texturerange[7] (float): each level's extent in world units, level 0 the whole terrain;
#   renderposition[8] (vec2): each level's centre (world x, z);
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4), decalmode (int), clipplane0 (vec4).
#   "terrainsize", "lightdirection" and "lightcolor" are set as well and not read: the deferred
#   lights shade the G-buffer.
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

// Samplers cannot be indexed by a varying level: one branch per level, with explicit gradients.
vec4 LevelColor(int level, vec2 uv, vec2 gx, vec2 gy)
{
    if (level == 0) return textureGrad(texture1, uv, gx, gy);
    if (level == 1) return textureGrad(texture2, uv, gx, gy);
    if (level == 2) return textureGrad(texture3, uv, gx, gy);
    if (level == 3) return textureGrad(texture4, uv, gx, gy);
    if (level == 4) return textureGrad(texture5, uv, gx, gy);
    if (level == 5) return textureGrad(texture6, uv, gx, gy);
    return textureGrad(texture7, uv, gx, gy);
}

vec4 LevelNormal(int level, vec2 uv, vec2 gx, vec2 gy)
{
    if (level == 0) return textureGrad(texture9, uv, gx, gy);
    if (level == 1) return textureGrad(texture10, uv, gx, gy);
    if (level == 2) return textureGrad(texture11, uv, gx, gy);
    if (level == 3) return textureGrad(texture12, uv, gx, gy);
    if (level == 4) return textureGrad(texture13, uv, gx, gy);
    if (level == 5) return textureGrad(texture14, uv, gx, gy);
    return textureGrad(texture15, uv, gx, gy);
}

// Level coordinates: 0..1 across the level's extent around its centre.
vec2 LevelCoords(int level, vec2 world)
{
    return (world - renderposition[level]) / max(texturerange[level], 1e-6) + 0.5;
}

void main()
{
    if (dot(clipplane0, vec4(ex_position, 1.0)) > 0.0) discard;
    vec2 world = ex_position.xz;
    vec2 dx = dFdx(world), dy = dFdy(world);

    // The finest level whose extent holds the point, and how far it fades into the next coarser one.
    int level = 0;
    float fade = 0.0;
    for (int i = 6; i >= 1; --i)
    {
        vec2 d = abs(LevelCoords(i, world) - 0.5);
        float edge = max(d.x, d.y);
        if (texturerange[i] > 0.0 && edge < 0.48)
        {
            level = i;
            fade = smoothstep(0.40, 0.48, edge);
            break;
        }
    }
    float range = max(texturerange[level], 1e-6);
    vec4 color = LevelColor(level, LevelCoords(level, world), dx / range, dy / range);
    vec4 detail = LevelNormal(level, LevelCoords(level, world), dx / range, dy / range);
    if (fade > 0.0)
    {
        int coarser = level == 1 ? 0 : level - 1;
        float coarserrange = max(texturerange[coarser], 1e-6);
        vec2 uv = LevelCoords(coarser, world);
        color = mix(color, LevelColor(coarser, uv, dx / coarserrange, dy / coarserrange), fade);
        detail = mix(detail, LevelNormal(coarser, uv, dx / coarserrange, dy / coarserrange), fade);
    }

    // The detail normal turned onto the ground's own, which the normal map holds.
    vec3 normal = normalize(texture(texture8, ex_terraincoords).xyz * 2.0 - 1.0);
    vec3 tangent = normalize(vec3(1.0, 0.0, 0.0) - normal * normal.x);
    vec3 bitangent = cross(tangent, normal);
    vec3 d = detail.xyz * 2.0 - 1.0;
    if (dot(d, d) < 1e-4) d = vec3(0.0, 0.0, 1.0);
    vec3 shaded = normalize(tangent * d.x - bitangent * d.y + normal * max(d.z, 0.05));

    fragData0 = vec4(color.rgb * ex_color.rgb * materialcolordiffuse.rgb, 1.0);
    fragData1 = vec4(shaded * 0.5 + 0.5, 1.0);
    fragData2 = vec4(0.0, 0.0, 0.0, float(decalmode) / 255.0);
}
