# Vegetation models into shadow maps (material shader index 4, the fallback of materials without
# one): depth only, each instance rebuilt from its cell number as ../default.shader does.
# Reads: vertex_position, attribute3 (uint cell number); gridoffset, CellResolution, Density,
#   variationmapresolution, scalerange, TerrainResolution, TerrainHeight, TerrainScale;
#   texture5 (variation records), texture6 (terrain heights); projectioncameramatrix (the light's).
# Writes: depth only.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform vec2 gridoffset;
uniform float CellResolution;
uniform float Density;
uniform float variationmapresolution;
uniform vec2 scalerange;
uniform float TerrainResolution;
uniform float TerrainHeight;
uniform vec3 TerrainScale;
uniform sampler2D texture5;
uniform sampler2D texture6;

in vec3 vertex_position;
in uint attribute3;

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
    gl_Position = projectioncameramatrix * vec4(origin + rotation * vertex_position * s, 1.0);
}

@OpenGL4.Fragment
#version 400

void main()
{
}
