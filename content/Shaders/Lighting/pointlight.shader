# A point light's pass, without shadows: each pixel's world position is rebuilt from the G-buffer
# depth; the light falls off linearly to nothing at its far range. Added onto the target by
# Context::DrawRect over the whole view (the vertex stage places the rectangle as DrawRect wants).
# Reads: the DrawRect vertex contract (see ../Drawing/README.md),
#   texture0: G-buffer colour 0, texture1: G-buffer colour 1 (normal as n * 0.5 + 0.5; alpha 1 lit),
#   texture2: G-buffer depth, projectioncameramatrix (world to clip space, inverted per pixel),
#   lightglobalposition (vec3, world), lightrange (vec2: near, far), lightcolor (vec4: colour times intensity).
# Writes: fragData0 = colour x light x facing x falloff on lit pixels, 0 elsewhere.

@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;

out vec2 ex_texcoords;

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
    ex_texcoords = texcoords[i];
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform mat4 projectioncameramatrix;
uniform vec3 lightglobalposition;
uniform vec2 lightrange;
uniform vec4 lightcolor;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
    vec4 color = texture(texture0, uv);
    vec4 encoded = texture(texture1, uv);
    float depth = texture(texture2, uv).r;
    vec4 world = inverse(projectioncameramatrix) * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    vec3 position = world.xyz / world.w;
    vec3 tolight = lightglobalposition - position;
    float distance = length(tolight);
    vec3 normal = encoded.xyz * 2.0 - 1.0;
    float facing = length(normal) > 0.01 && distance > 0.0 ? max(0.0, dot(normalize(normal), tolight / distance)) : 0.0;
    // Linear falloff to nothing at the far range.
    float falloff = clamp(1.0 - distance / max(lightrange.y, 0.0001), 0.0, 1.0);
    fragData0 = vec4(color.rgb * lightcolor.rgb * facing * falloff * encoded.a, 0.0);
}
