# Billboards into shadow maps, the flat quad (Vegetation layers' top quad, shader 1): cut out by the
# top picture's alpha.
# Reads: vertex_position, vertex_texcoords0, attribute3 (uint, one a draw instance: the cell number
#   its culling kept); gridoffset, CellResolution, Density, variationmapresolution, scalerange,
#   TerrainResolution, TerrainHeight, TerrainScale, texture5 (variation records), texture6 (terrain
#   heights), as frustumcull.shader reads them; colorrange (vec2), positionoffset (vec3: the model's
#   box centre), billboardscale (vec3: the side picture's width, twice the model's radius),
#   billboardvscale (float: the top picture's width), cameraposition, cameramatrix,
#   cameraprojectionmode, projectioncameramatrix;
#   texture9: the top picture (its alpha)
# Writes: depth only.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform mat4 cameramatrix;
uniform int cameraprojectionmode;
uniform vec3 cameraposition;
uniform vec2 gridoffset;
uniform float CellResolution;
uniform float Density;
uniform float variationmapresolution;
uniform vec2 scalerange;
uniform vec2 colorrange;
uniform vec3 positionoffset;
uniform vec3 billboardscale;
uniform float billboardvscale;
uniform float TerrainResolution;
uniform float TerrainHeight;
uniform vec3 TerrainScale;
uniform sampler2D texture5;
uniform sampler2D texture6;

in vec3 vertex_position;
in vec2 vertex_texcoords0;
in uint attribute3;

out vec3 ex_position;
out vec2 ex_texcoords;
out float ex_distance;
out float ex_weight;
out float ex_shade;
out mat3 ex_rotation;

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

// The instance of a cell number: its rotation about the vertical axis, place, scale and shade.
void Instance(uint number, out mat3 rotation, out vec3 origin, out float s, out float shade)
{
    int cells = max(int(CellResolution), 1);
    int gx = int(gridoffset.x) + int(number) % cells;
    int gz = int(gridoffset.y) + int(number) / cells;
    int n = int(variationmapresolution);
    int col = Wrap(gx, n), row = Wrap(gz + n / 2, n);
    float f[16];
    for (int k = 0; k < 16; ++k) f[k] = texelFetch(texture5, ivec2(16 * col + k, row), 0).r;
    s = scalerange.x + f[15] * (scalerange.y - scalerange.x);
    rotation = mat3(f[0], f[1], f[2], f[4], f[5], f[6], f[8], f[9], f[10]);
    origin = vec3(float(gx) * Density + f[12], 0.0, float(gz) * Density + f[14]);
    origin.y = Elevation(origin.xz);
    shade = f[3];
}

// The direction the viewer looks in at a point: along the camera's axis when orthographic (a
// directional light's shadow), else from the camera's place.
vec3 ViewDirection(vec3 centre)
{
    if (cameraprojectionmode == 2) return normalize(cameramatrix[2].xyz);
    vec3 d = centre - cameraposition;
    return length(d) > 0.0 ? normalize(d) : vec3(0.0, 0.0, 1.0);
}

void main()
{
    mat3 rotation;
    vec3 origin;
    float s, shade;
    Instance(attribute3, rotation, origin, s, shade);
    vec3 centre = origin + rotation * positionoffset * s;
    vec3 view = ViewDirection(centre);
    // Flat at the model's middle, turned with the instance.
    vec3 position = centre + rotation * vec3(vertex_position.x, 0.0, vertex_position.z) * (billboardvscale * s);
    gl_Position = projectioncameramatrix * vec4(position, 1.0);
    ex_position = position;
    ex_distance = length(origin - cameraposition);
    ex_rotation = rotation;
    ex_weight = 1.0 - view.y * view.y;
    // Pictures are stored top row first; the top picture's top is the model's +z side.
    ex_texcoords = vertex_texcoords0;
    ex_shade = mix(colorrange.x, colorrange.y, shade);
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture9;

in vec3 ex_position;
in vec2 ex_texcoords;
in float ex_distance;
in float ex_weight;
in float ex_shade;
in mat3 ex_rotation;

// Ordered 4 x 4 patterns: a fading billboard drops a growing share of its pixels; the second,
// shifted one parts the side and top pictures.
float Threshold(ivec2 shift)
{
    int x = (int(gl_FragCoord.x) + shift.x) & 3, y = (int(gl_FragCoord.y) + shift.y) & 3;
    const float pattern[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
    return (pattern[y * 4 + x] + 0.5) / 16.0;
}

void main()
{
    // The side picture casts where the light comes from the side, the top one where from above.
    if (!(ex_weight < Threshold(ivec2(2, 1)))) discard;
    if (texture(texture9, ex_texcoords).a < 0.5) discard;
}
