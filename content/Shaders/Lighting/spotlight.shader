# A spot light, drawn as the far side of an inside-out cone placed by "entitymatrix" over the
# light's cone: each covered pixel's world position is rebuilt from the G-buffer depth; the light
# falls off linearly to nothing at its far range and from the inner to the outer cone angle.
# Defines: SAMPLES (samples per pixel of the G-buffer), KERNEL (shadow samples per axis),
#   USESHADOW (the light casts shadows).
# Reads: vertex_position; entitymatrix (the renderer's cone, apex at the origin, radius 0.5 at
#   distance 1, onto the light's cone); projectioncameramatrix (the camera's), cameramatrix,
#   buffersize and isbackbuffer (off-screen outputs hold their image upside down);
#   lightglobalposition (vec3, world), lightrange (vec2), lightcolor (vec4: colour x intensity),
#   lightdirection (vec3, camera space), lightconeanglescos (vec2: cos outer, cos inner);
#   texture0: G-buffer depth, texture1: colour 0, texture2: colour 1 (normal, world space; alpha 1 lit);
#   with USESHADOW: texture5 (the light's depth map, compared), lightprojectioncamerainversematrix
#   (the inverse of the light's projection-camera matrix after the camera's; with the camera's own
#   it gives back the light's), shadowmapsize (float), shadowsoftness (float: samples this many
#   texels apart), lightshadowmapoffset (vec2: the depth compared is depth x y - x).
# Writes: fragData0 = colour x light x facing x falloff x cone x shadow on lit pixels, 0 elsewhere.

@OpenGL4.Vertex
#version 400

uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
uniform mat4 cameramatrix;
uniform mat4 lightprojectioncamerainversematrix;
uniform vec3 lightdirection;
uniform int isbackbuffer;

in vec3 vertex_position;

flat out mat4 ex_worldfromclip;
flat out mat4 ex_lightfromworld;
flat out vec3 ex_lightdirection;

void main()
{
    // A little over the cone: its flat sides lie inside the round one.
    gl_Position = projectioncameramatrix * (entitymatrix * vec4(vertex_position * vec3(1.04, 1.04, 1.01), 1.0));
    if (isbackbuffer == 0) gl_Position.y = -gl_Position.y;
    ex_worldfromclip = inverse(projectioncameramatrix);
    ex_lightfromworld = inverse(lightprojectioncamerainversematrix * ex_worldfromclip);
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

#if SAMPLES > 1
uniform sampler2DMS texture0;
uniform sampler2DMS texture1;
uniform sampler2DMS texture2;
#else
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
#endif
uniform vec2 buffersize;
uniform int isbackbuffer;
uniform vec3 lightglobalposition;
uniform vec2 lightrange;
uniform vec4 lightcolor;
uniform vec2 lightconeanglescos;

#ifdef USESHADOW
uniform sampler2DShadow texture5;
uniform float shadowmapsize;
uniform float shadowsoftness;
uniform vec2 lightshadowmapoffset;
#endif

flat in mat4 ex_worldfromclip;
flat in mat4 ex_lightfromworld;
flat in vec3 ex_lightdirection;

out vec4 fragData0;

#ifdef USESHADOW
float Shadow(vec3 point)
{
    vec4 clip = ex_lightfromworld * vec4(point, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float n = lightrange.x, f = lightrange.y;
    float z = 2.0 * f * n / ((f + n) - ndc.z * (f - n));
    z = z * lightshadowmapoffset.y - lightshadowmapoffset.x;
    if (z <= n) return 1.0;
    float reference = ((f + n) / (f - n) - 2.0 * f * n / ((f - n) * z)) * 0.5 + 0.5;
    vec2 texel = vec2(max(shadowsoftness, 0.0) / max(shadowmapsize, 1.0));
    float sum = 0.0;
    for (int x = 0; x < KERNEL; ++x)
    {
        for (int y = 0; y < KERNEL; ++y)
        {
            vec2 o = (vec2(float(x), float(y)) - 0.5 * float(KERNEL - 1)) * texel;
            sum += texture(texture5, vec3(uv + o, reference));
        }
    }
    return sum / float(KERNEL * KERNEL);
}
#endif

vec3 Shade(vec2 uv, vec4 color, vec4 normal, float depth)
{
    vec4 world = ex_worldfromclip * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    vec3 point = world.xyz / world.w;
    vec3 tolight = lightglobalposition - point;
    float distance = length(tolight);
    if (distance <= 0.0) return vec3(0.0);
    vec3 n = normal.xyz * 2.0 - 1.0;
    float facing = length(n) > 0.01 ? max(0.0, dot(normalize(n), tolight / distance)) : 0.0;
    float falloff = clamp(1.0 - distance / max(lightrange.y, 0.0001), 0.0, 1.0);
    float along = dot(-tolight / distance, ex_lightdirection);
    float cone = lightconeanglescos.y > lightconeanglescos.x ? smoothstep(lightconeanglescos.x, lightconeanglescos.y, along)
                                                             : step(lightconeanglescos.x, along);
    float light = facing * falloff * cone * step(0.5, normal.a);
#ifdef USESHADOW
    if (light > 0.0) light *= Shadow(point);
#endif
    return color.rgb * lightcolor.rgb * light;
}

void main()
{
    vec2 uv = gl_FragCoord.xy / buffersize;
    if (isbackbuffer == 0) uv.y = 1.0 - uv.y;
#if SAMPLES > 1
    ivec2 texel = ivec2(uv * vec2(textureSize(texture1)));
    vec3 sum = vec3(0.0);
    for (int s = 0; s < SAMPLES; ++s)
        sum += Shade(uv, texelFetch(texture1, texel, s), texelFetch(texture2, texel, s), texelFetch(texture0, texel, s).r);
    fragData0 = vec4(sum / float(SAMPLES), 0.0);
#else
    fragData0 = vec4(Shade(uv, texture(texture1, uv), texture(texture2, uv), texture(texture0, uv).r), 0.0);
#endif
}
