# The ambient pass, drawn when no directional light is: the G-buffer's colour lit by the world's
# ambient light over the whole output by Context::DrawRect, carrying the scene depth along.
# Defines: SAMPLES (the G-buffer's samples per pixel; above 1 the textures are multisampled).
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see ../Drawing/README.md),
#   texture0: G-buffer depth, texture1: G-buffer colour 0 (surface colour), texture2: G-buffer
#   colour 1 (normal; alpha 1 where a lit surface was drawn, 0 where only the clear colour is),
#   ambientlight (vec4).
# Writes: fragData0 = colour x ambient where a lit surface was drawn, else the colour unchanged;
#   gl_FragDepth = the scene depth (nearest sample).

@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;

out vec2 ex_texcoords;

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
}

@OpenGL4.Fragment
#version 400

#ifndef SAMPLES
#define SAMPLES 1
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
uniform vec4 ambientlight;

in vec2 ex_texcoords;

out vec4 fragData0;

vec4 Shade(vec4 color, float lit)
{
    return vec4(mix(color.rgb, color.rgb * ambientlight.rgb, lit), color.a);
}

void main()
{
    // The rectangle's texture coordinates start at its top; the G-buffer's rows start at the bottom.
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
#if SAMPLES > 1
    ivec2 texel = ivec2(uv * vec2(textureSize(texture1)));
    vec4 sum = vec4(0.0);
    float depth = 1.0;
    for (int s = 0; s < SAMPLES; ++s)
    {
        sum += Shade(texelFetch(texture1, texel, s), texelFetch(texture2, texel, s).a);
        depth = min(depth, texelFetch(texture0, texel, s).r);
    }
    fragData0 = sum / float(SAMPLES);
    gl_FragDepth = depth;
#else
    fragData0 = Shade(texture(texture1, uv), texture(texture2, uv).a);
    gl_FragDepth = texture(texture0, uv).r;
#endif
}
