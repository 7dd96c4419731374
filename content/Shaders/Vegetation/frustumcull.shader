# The culling pass of a vegetation layer: one point per grid cell of the square around the camera,
# drawn with rasterisation off; the instances that exist and are in view are written out.
# Reads: gl_VertexID and gl_InstanceID (cell = instance * VBOSize + vertex, below NumInstances);
#   gridoffset (vec2: the grid point of cell 0), CellResolution (cells a row), Density (grid
#   spacing), variationmapresolution (n), scalerange (vec2), aabbmin, aabbmax (vec3: the model's
#   box, centred on its vertical axis), frustumplane0..5 (vec4 a, b, c, d: inside where
#   a x + b y + c z + d <= 0), cameraposition (vec3), viewrange (vec2: kept distances from the
#   camera, from x up to y), layerindex (int: the bit of the vegetation map), heightrange,
#   sloperange (vec2 min, max), TerrainResolution, TerrainHeight (scale y), TerrainScale (vec3);
#   texture5: the variation records (R32F, texel (16 col + k, row) is float k of record
#   (row, col)); texture6: the terrain heights (0..1); texture8: the vegetation map (R32UI, one
#   bit a layer, texel (column, row) of the terrain point).
# Writes: transformfeedback0 (uint, captured): the cell number of each kept instance.
# The placement is the layer's own rule (VegetationLayer::GetInstanceMatrix and its admission test).

@OpenGL4.Vertex
#version 400

uniform vec4 frustumplane0;
uniform vec4 frustumplane1;
uniform vec4 frustumplane2;
uniform vec4 frustumplane3;
uniform vec4 frustumplane4;
uniform vec4 frustumplane5;
uniform int layerindex;
uniform vec3 aabbmin;
uniform vec3 aabbmax;
uniform vec2 scalerange;
uniform float TerrainResolution;
uniform float TerrainHeight;
uniform vec3 TerrainScale;
uniform float CellResolution;
uniform float Density;
uniform int VBOSize;
uniform int NumInstances;
uniform vec2 sloperange;
uniform vec2 heightrange;
uniform vec2 gridoffset;
uniform float variationmapresolution;
uniform vec3 cameraposition;
uniform vec2 viewrange;
uniform sampler2D texture5;
uniform sampler2D texture6;
uniform usampler2D texture8;

flat out uint cell;
flat out int keep;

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

// A sample's normal from its eight neighbours (Terrain::GetSampleNormal).
vec3 SampleNormal(int x, int z)
{
    const float k = 0.70710677, d = 2.4142137;
    float nx = (Sample(x - 1, z) + k * (Sample(x - 1, z - 1) + Sample(x - 1, z + 1))) / d -
               (Sample(x + 1, z) + k * (Sample(x + 1, z - 1) + Sample(x + 1, z + 1))) / d;
    float nz = (Sample(x, z - 1) + k * (Sample(x - 1, z - 1) + Sample(x + 1, z - 1))) / d -
               (Sample(x, z + 1) + k * (Sample(x - 1, z + 1) + Sample(x + 1, z + 1))) / d;
    float s = clamp(nx * nx + nz * nz, 0.0, 1.0);
    float rise = TerrainHeight * 100.0 / TerrainScale.x / 255.0;
    if (!(rise != 0.0) || isinf(rise) || isnan(rise)) return vec3(0.0, 1.0, 0.0);
    float ny = sqrt(1.0 - s) / rise;
    float len = sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0.0)) return vec3(0.0, 1.0, 0.0);
    return vec3(nx, ny, nz) / len;
}

// The slope in degrees at a point: the sample normals blended as the heights are (Terrain::GetSlope).
float Slope(vec2 p)
{
    ivec2 c;
    vec2 f;
    vec3 n;
    if (!Cell(p, c, f))
        n = SampleNormal(-2, -2);
    else
        n = (SampleNormal(c.x, c.y) * (1.0 - f.x) + SampleNormal(c.x + 1, c.y) * f.x) * (1.0 - f.y) +
            (SampleNormal(c.x, c.y + 1) * (1.0 - f.x) + SampleNormal(c.x + 1, c.y + 1) * f.x) * f.y;
    return 90.0 - degrees(asin(clamp(n.y, -1.0, 1.0)));
}

bool Outside(vec4 plane, vec3 centre, float radius)
{
    return dot(plane.xyz, centre) + plane.w > radius;
}

void main()
{
    int number = gl_InstanceID * VBOSize + gl_VertexID;
    cell = uint(number);
    keep = 0;
    if (number >= NumInstances) return;
    int cells = int(CellResolution);
    int gx = int(gridoffset.x) + number % cells;
    int gz = int(gridoffset.y) + number / cells;
    int n = int(variationmapresolution);
    int col = Wrap(gx, n), row = Wrap(gz + n / 2, n);
    float f[16];
    for (int k = 0; k < 16; ++k) f[k] = texelFetch(texture5, ivec2(16 * col + k, row), 0).r;
    float s = scalerange.x + f[15] * (scalerange.y - scalerange.x);
    mat3 rotation = mat3(f[0], f[1], f[2], f[4], f[5], f[6], f[8], f[9], f[10]);
    vec3 position = vec3(float(gx) * Density + f[12], 0.0, float(gz) * Density + f[14]);
    position.y = Elevation(position.xz);

    // The terrain point under the instance must carry the layer's bit.
    int r = int(TerrainResolution);
    int column = int(floor(position.x / TerrainScale.x + TerrainResolution * 0.5 + 0.5));
    int line = int(floor(position.z / TerrainScale.z + TerrainResolution * 0.5 + 0.5));
    if (column < 0 || line < 0 || column >= r || line >= r) return;
    uint bits = texelFetch(texture8, ivec2(column, line), 0).r;
    if (((bits >> uint(layerindex)) & 1u) == 0u) return;
    if (position.y < heightrange.x - 0.01 || position.y > heightrange.y + 0.01) return;
    float slope = Slope(position.xz);
    if (slope < sloperange.x - 0.01 || slope > sloperange.y + 0.01) return;

    float distance = length(position - cameraposition);
    if (distance < viewrange.x || distance >= viewrange.y) return;

    // The model's bounding sphere against the view volume.
    vec3 centre = position + rotation * ((aabbmin + aabbmax) * 0.5) * s;
    float radius = length(aabbmax - aabbmin) * 0.5 * s;
    if (Outside(frustumplane0, centre, radius) || Outside(frustumplane1, centre, radius) ||
        Outside(frustumplane2, centre, radius) || Outside(frustumplane3, centre, radius) ||
        Outside(frustumplane4, centre, radius) || Outside(frustumplane5, centre, radius))
        return;
    keep = 1;
}

@OpenGL4.Geometry
#version 400

// A vertex stage cannot drop its point: this stage passes on the kept ones only.
layout(points) in;
layout(points, max_vertices = 1) out;

flat in uint cell[];
flat in int keep[];

flat out uint transformfeedback0;

void main()
{
    if (keep[0] == 0) return;
    transformfeedback0 = cell[0];
    EmitVertex();
    EndPrimitive();
}
