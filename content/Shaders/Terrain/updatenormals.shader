# The terrain's normal map from its height texture, one texel per sample: drawn by
# Context::DrawImage of the height texture over the whole normal-map target.
# Reads: the DrawRect vertex contract (see ../Drawing/README.md; the texture coordinates are not
#   needed: the target's pixel (x, row z) is sample (x, z)); texture0: the height texture (one
#   channel, 0..1), texel (x, z) = sample (x, z); terrainscale (vec3): the terrain's scale.
# Writes: fragData0.rgb = the sample's normal as n * 0.5 + 0.5 (alpha is masked off), computed as
#   Terrain::GetSampleNormal computes it on the CPU: the eight neighbours (not the sample itself),
#   the diagonals weighted by sqrt(1/2), samples outside the grid read as 0.

@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];

in vec3 vertex_position;

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform vec3 terrainscale;

out vec4 fragData0;

ivec2 size;

float Height(ivec2 at)
{
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size))) return 0.0;
    return texelFetch(texture0, at, 0).r;
}

void main()
{
    size = textureSize(texture0, 0);
    // One pixel of the target per sample: its row is the sample's z, whatever shift the rectangle got.
    ivec2 s = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    const float k = 0.70710677;
    const float d = 2.4142137;
    float nx = (Height(s + ivec2(-1, 0)) + k * (Height(s + ivec2(-1, -1)) + Height(s + ivec2(-1, 1)))) / d -
               (Height(s + ivec2(1, 0)) + k * (Height(s + ivec2(1, -1)) + Height(s + ivec2(1, 1)))) / d;
    float nz = (Height(s + ivec2(0, -1)) + k * (Height(s + ivec2(-1, -1)) + Height(s + ivec2(1, -1)))) / d -
               (Height(s + ivec2(0, 1)) + k * (Height(s + ivec2(-1, 1)) + Height(s + ivec2(1, 1)))) / d;
    float slope = clamp(nx * nx + nz * nz, 0.0, 1.0);
    // Steepness follows the ratio of the height range to the sample spacing.
    float spread = max(terrainscale.y * 100.0 / max(terrainscale.x, 1e-6) / 255.0, 1e-6);
    vec3 normal = normalize(vec3(nx, sqrt(1.0 - slope) / spread, nz));
    fragData0 = vec4(normal * 0.5 + 0.5, 1.0);
}
