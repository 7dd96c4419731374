# A directional light over the whole output, drawn by Context::DrawRect: the first light drawn also
# brings the ambient light and the scene depth; the others are added onto it.
# Defines: SAMPLES (samples per pixel of the G-buffer), KERNEL (shadow samples per axis),
#   SHADOWSTAGES (cascade stages in the atlas), USESHADOW (the light casts shadows).
# Reads: the DrawRect vertex contract (see ../Drawing/README.md);
#   texture0: G-buffer depth, texture1: colour 0 (surface colour), texture2: colour 1 (normal as
#   n * 0.5 + 0.5 in world space; alpha 1 where a lit surface was drawn);
#   projectioncameramatrix (the camera's, world to clip), cameramatrix (the camera's global matrix),
#   firstlight (int, 1 for the first light drawn), ambientlight (vec4; zero after the first light),
#   lightcolor (vec4: colour x intensity), lightdirection (vec3, camera space, the way the light
#   travels);
#   with USESHADOW: texture5 (the depth atlas, compared), lightnormalmatrix0..3 (mat3: camera space
#   to a stage's atlas space, x and y in stage widths), lightposition[SHADOWSTAGES] (stage centres,
#   camera space), lightshadowmapoffset[SHADOWSTAGES] (x: depth bias in world units),
#   shadowstagerange[4], shadowstagepositon[4] and shadowstagescale (the stages' tiles in the atlas),
#   shadowmapsize (vec2, the atlas in texels).
# Writes: fragData0 = colour x (ambient + light x facing x shadow) on lit pixels; unlit pixels keep
#   their colour in the first light and add nothing after it; gl_FragDepth = the scene depth.
# Light-space depth in the atlas: z / 300 + 0.5 around the stage centre (the light's range is +-150).

@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
uniform mat4 projectioncameramatrix;
uniform mat4 cameramatrix;
uniform vec3 lightdirection;

in vec3 vertex_position;

out vec2 ex_texcoords;
flat out mat4 ex_camerafromclip;
flat out vec3 ex_lightdirection;

// The texture coordinates belong to the rectangle before the shift by offset: each corner takes
// those of the point it was moved to, so that a pixel samples the texel under its centre rather
// than the edge between two (see ../Drawing/drawimage.shader).
vec2 ShiftedCoordinates(int i)
{
    vec2 origin = (drawmatrix * vec4(position[0], 0.0, 1.0)).xy;
    mat2 edges = mat2((drawmatrix * vec4(position[1], 0.0, 1.0)).xy - origin,
                      (drawmatrix * vec4(position[3], 0.0, 1.0)).xy - origin);
    if (abs(determinant(edges)) < 1e-6) return texcoords[i];
    mat2 texels = mat2(texcoords[1] - texcoords[0], texcoords[3] - texcoords[0]);
    return texcoords[i] + texels * inverse(edges) * offset;
}

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
    ex_texcoords = ShiftedCoordinates(i);
    ex_camerafromclip = inverse(cameramatrix) * inverse(projectioncameramatrix);
    ex_lightdirection = normalize(mat3(cameramatrix) * lightdirection);
}

@OpenGL4.Fragment
#version 400

#ifndef SAMPLES
#define SAMPLES 1
#endif
#ifndef KERNEL
#define KERNEL 3
#endif
#ifndef SHADOWSTAGES
#define SHADOWSTAGES 3
#endif

#if SAMPLES > 1
uniform sampler2DMS texture0;
uniform sampler2DMS texture1;
uniform sampler2DMS texture2;
#else
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
#endif
uniform int firstlight;
uniform vec4 ambientlight;
uniform vec4 lightcolor;

#ifdef USESHADOW
uniform sampler2DShadow texture5;
uniform mat3 lightnormalmatrix0;
uniform mat3 lightnormalmatrix1;
#if SHADOWSTAGES > 2
uniform mat3 lightnormalmatrix2;
#endif
#if SHADOWSTAGES > 3
uniform mat3 lightnormalmatrix3;
#endif
uniform vec3 lightposition[SHADOWSTAGES];
uniform vec2 lightshadowmapoffset[SHADOWSTAGES];
uniform float shadowstagerange[4];
uniform vec2 shadowstagepositon[4];
uniform vec2 shadowstagescale;
uniform vec2 shadowmapsize;
#endif

in vec2 ex_texcoords;
flat in mat4 ex_camerafromclip;
flat in vec3 ex_lightdirection;

out vec4 fragData0;

#ifdef USESHADOW
mat3 StageMatrix(int stage)
{
#if SHADOWSTAGES > 3
    if (stage == 3) return lightnormalmatrix3;
#endif
#if SHADOWSTAGES > 2
    if (stage == 2) return lightnormalmatrix2;
#endif
    if (stage == 1) return lightnormalmatrix1;
    return lightnormalmatrix0;
}

// 1 where the light reaches the point, 0 in full shadow; points past the last stage are lit.
float Shadow(vec3 point)
{
    for (int stage = 0; stage < SHADOWSTAGES; ++stage)
    {
        if (point.z > shadowstagerange[stage]) continue;
        vec3 s = StageMatrix(stage) * (point - lightposition[stage]);
        vec2 tile = s.xy + 0.5;
        if (any(lessThan(tile, vec2(0.0))) || any(greaterThan(tile, vec2(1.0)))) continue;
        vec2 texel = 1.0 / shadowmapsize;
        vec2 corner = shadowstagepositon[stage];
        // Samples stay inside the stage's own tile.
        vec2 low = corner + 0.5 * texel, high = corner + shadowstagescale - 0.5 * texel;
        vec2 uv = corner + tile * shadowstagescale;
        float reference = (s.z - lightshadowmapoffset[stage].x) / 300.0 + 0.5;
        float sum = 0.0;
        for (int x = 0; x < KERNEL; ++x)
        {
            for (int y = 0; y < KERNEL; ++y)
            {
                vec2 o = (vec2(float(x), float(y)) - 0.5 * float(KERNEL - 1)) * texel;
                sum += texture(texture5, vec3(clamp(uv + o, low, high), reference));
            }
        }
        return sum / float(KERNEL * KERNEL);
    }
    return 1.0;
}
#endif

vec4 Shade(vec2 uv, vec4 color, vec4 normal, float depth)
{
    if (normal.a < 0.5) return firstlight != 0 ? color : vec4(0.0);
    vec3 n = normal.xyz * 2.0 - 1.0;
    float facing = length(n) > 0.01 ? max(0.0, dot(normalize(n), -ex_lightdirection)) : 0.0;
    float shadow = 1.0;
#ifdef USESHADOW
    if (facing > 0.0)
    {
        vec4 point = ex_camerafromclip * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
        shadow = Shadow(point.xyz / point.w);
    }
#endif
    vec3 lit = color.rgb * (ambientlight.rgb + lightcolor.rgb * facing * shadow);
    return vec4(lit, firstlight != 0 ? color.a : 0.0);
}

void main()
{
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
#if SAMPLES > 1
    ivec2 texel = ivec2(uv * vec2(textureSize(texture1)));
    vec4 sum = vec4(0.0);
    float nearest = 1.0;
    for (int s = 0; s < SAMPLES; ++s)
    {
        float depth = texelFetch(texture0, texel, s).r;
        sum += Shade(uv, texelFetch(texture1, texel, s), texelFetch(texture2, texel, s), depth);
        nearest = min(nearest, depth);
    }
    fragData0 = sum / float(SAMPLES);
    gl_FragDepth = nearest;
#else
    float depth = texture(texture0, uv).r;
    fragData0 = Shade(uv, texture(texture1, uv), texture(texture2, uv), depth);
    gl_FragDepth = depth;
#endif
}
