# A point light, drawn as the far side of an inside-out sphere around it (the renderer's sphere of
# radius 0.5, placed here from the light's position and range): each covered pixel's world position
# is rebuilt from the G-buffer depth; the light falls off linearly to nothing at its far range.
# Defines: SAMPLES (samples per pixel of the G-buffer), KERNEL (shadow samples per axis),
#   USESHADOW (the light casts shadows).
# Reads: vertex_position; projectioncameramatrix (the camera's, world to clip), buffersize and
#   isbackbuffer (the output: off-screen outputs hold their image upside down),
#   lightglobalposition (vec3, world), lightrange (vec2: near, far), lightcolor (vec4: colour x
#   intensity); texture0: G-buffer depth, texture1: colour 0, texture2: colour 1 (normal as
#   n * 0.5 + 0.5 in world space; alpha 1 lit);
#   with USESHADOW: texture5 (the depth cube, compared; faces in the cube map's own orientation,
#   depth of the distance along the face's axis between the light's near and far range),
#   shadowmapsize (float, a face's side), lightshadowmapoffset (vec2: the distance compared is
#   distance x y - x).
# Writes: fragData0 = colour x light x facing x falloff x shadow on lit pixels, 0 elsewhere.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform vec3 lightglobalposition;
uniform vec2 lightrange;
uniform int isbackbuffer;

in vec3 vertex_position;

flat out mat4 ex_worldfromclip;

void main()
{
    // A little over the range: the sphere's flat faces lie inside its round one.
    vec3 p = lightglobalposition + vertex_position * (2.04 * lightrange.y);
    gl_Position = projectioncameramatrix * vec4(p, 1.0);
    if (isbackbuffer == 0) gl_Position.y = -gl_Position.y;
    ex_worldfromclip = inverse(projectioncameramatrix);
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

#ifdef USESHADOW
uniform samplerCubeShadow texture5;
uniform float shadowmapsize;
uniform vec2 lightshadowmapoffset;
#endif

flat in mat4 ex_worldfromclip;

out vec4 fragData0;

#ifdef USESHADOW
float Shadow(vec3 point)
{
    vec3 d = point - lightglobalposition;
    vec3 a = abs(d);
    float major = max(a.x, max(a.y, a.z));
    float n = lightrange.x, f = lightrange.y;
    float z = major * lightshadowmapoffset.y - lightshadowmapoffset.x;
    if (z <= n) return 1.0;
    float reference = ((f + n) / (f - n) - 2.0 * f * n / ((f - n) * z)) * 0.5 + 0.5;
    // Samples spread over the face, a texel apart.
    vec3 u = a.x >= a.y && a.x >= a.z ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 v = a.z >= a.x && a.z >= a.y ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    float step = 2.0 * major / max(shadowmapsize, 1.0);
    float sum = 0.0;
    for (int x = 0; x < KERNEL; ++x)
    {
        for (int y = 0; y < KERNEL; ++y)
        {
            vec2 o = (vec2(float(x), float(y)) - 0.5 * float(KERNEL - 1)) * step;
            sum += texture(texture5, vec4(d + u * o.x + v * o.y, reference));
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
    vec3 n = normal.xyz * 2.0 - 1.0;
    float facing = length(n) > 0.01 && distance > 0.0 ? max(0.0, dot(normalize(n), tolight / distance)) : 0.0;
    float falloff = clamp(1.0 - distance / max(lightrange.y, 0.0001), 0.0, 1.0);
    float light = facing * falloff * step(0.5, normal.a);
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
