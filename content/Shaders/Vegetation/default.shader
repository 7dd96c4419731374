# Vegetation models (material shader index 3, the fallback of materials without one): the layer's
# model surfaces drawn instanced, each instance rebuilt from the cell number its culling kept.
# Reads: vertex_position, vertex_normal, vertex_color (stored inverted: rgb = 1 - c),
#   attribute3 (uint, one a draw instance: the cell number); gridoffset (vec2), CellResolution,
#   Density, variationmapresolution (n), scalerange (vec2), colorrange (vec2: shade of the darkest
#   and the lightest instance), faderange (vec2: models fade out between these distances),
#   cameraposition (vec3), TerrainResolution, TerrainHeight, TerrainScale (vec3);
#   texture5: the variation records; texture6: the terrain heights (see frustumcull.shader);
#   projectioncameramatrix, materialcolordiffuse, materialcolorspecular, clipplane0 (as
#   ../Model/default.shader reads them).
# Writes the G-buffer (../Model/README.md): fragData0 colour, fragData1 normal, fragData2 material.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform vec2 gridoffset;
uniform float CellResolution;
uniform float Density;
uniform float variationmapresolution;
uniform vec2 scalerange;
uniform vec2 colorrange;
uniform vec3 cameraposition;
uniform float TerrainResolution;
uniform float TerrainHeight;
uniform vec3 TerrainScale;
uniform sampler2D texture5;
uniform sampler2D texture6;

in vec3 vertex_position;
in vec3 vertex_normal;
in vec4 vertex_color;
in uint attribute3;

out vec4 ex_color;
out vec3 ex_normal;
out vec3 ex_position;
out float ex_distance;

int Wrap(int a, int n)
{
    int m = a % n;
    return m < 0 ? m + n : m;
}

// A height sample, 0 outside the grid (Terrain::GetHeight).
float Sample(int x, int z)
{
    int r = int(TerrainResolution);
    if (x < 0 || z < 0 || x >= r || z >= r) return 0.0;
    return texelFetch(texture6, ivec2(x, z), 0).r;
}

// Where a world position falls between samples; false a whole sample or more outside.
bool Cell(vec2 p, out ivec2 low, out vec2 f)
{
    vec2 u = p / TerrainScale.xz + vec2(TerrainResolution * 0.5);
    low = ivec2(floor(u));
    f = u - floor(u);
    return u.x > -1.0 && u.x < TerrainResolution && u.y > -1.0 && u.y < TerrainResolution;
}

// The terrain's elevation between its four nearest samples (Terrain::GetElevation).
float Elevation(vec2 p)
{
    ivec2 c;
    vec2 f;
    if (!Cell(p, c, f)) return 0.0;
    float a = Sample(c.x, c.y) * (1.0 - f.x) + Sample(c.x + 1, c.y) * f.x;
    float b = Sample(c.x, c.y + 1) * (1.0 - f.x) + Sample(c.x + 1, c.y + 1) * f.x;
    return (a * (1.0 - f.y) + b * f.y) * TerrainHeight;
}

void main()
{
    int number = int(attribute3);
    int cells = max(int(CellResolution), 1);
    int gx = int(gridoffset.x) + number % cells;
    int gz = int(gridoffset.y) + number / cells;
    int n = int(variationmapresolution);
    int col = Wrap(gx, n), row = Wrap(gz + n / 2, n);
    float f[16];
    for (int k = 0; k < 16; ++k) f[k] = texelFetch(texture5, ivec2(16 * col + k, row), 0).r;
    float s = scalerange.x + f[15] * (scalerange.y - scalerange.x);
    mat3 rotation = mat3(f[0], f[1], f[2], f[4], f[5], f[6], f[8], f[9], f[10]);
    vec3 origin = vec3(float(gx) * Density + f[12], 0.0, float(gz) * Density + f[14]);
    origin.y = Elevation(origin.xz);

    vec3 position = origin + rotation * vertex_position * s;
    ex_position = position;
    ex_distance = length(origin - cameraposition);
    gl_Position = projectioncameramatrix * vec4(position, 1.0);
    ex_normal = rotation * vertex_normal;
    float shade = mix(colorrange.x, colorrange.y, f[3]);
    ex_color = vec4((1.0 - vertex_color.rgb) * shade, vertex_color.a);
}

@OpenGL4.Fragment
#version 400

uniform vec4 materialcolordiffuse;
uniform vec4 materialcolorspecular;
uniform vec4 clipplane0;
uniform vec2 faderange;

in vec4 ex_color;
in vec3 ex_normal;
in vec3 ex_position;
in float ex_distance;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

// An ordered 4 x 4 pattern: a fading model drops a growing share of its pixels.
float Threshold()
{
    int x = int(gl_FragCoord.x) & 3, y = int(gl_FragCoord.y) & 3;
    const float pattern[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
    return (pattern[y * 4 + x] + 0.5) / 16.0;
}

void main()
{
    if (dot(clipplane0, vec4(ex_position, 1.0)) > 0.0) discard;
    float width = faderange.y - faderange.x;
    float visible = width > 0.0 ? clamp((faderange.y - ex_distance) / width, 0.0, 1.0) : 1.0;
    if (visible < Threshold()) discard;
    fragData0 = ex_color * materialcolordiffuse;
    vec3 normal = length(ex_normal) > 0.0 ? normalize(ex_normal) : vec3(0.0, 0.0, 0.0);
    fragData1 = vec4(normal * 0.5 + 0.5, 1.0);
    fragData2 = vec4(materialcolorspecular.rgb, 0.0);
}
