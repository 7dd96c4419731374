# A directional light's pass, without shadows: the G-buffer's colour lit by the light from its
# direction, added onto the target (the ambient pass has drawn first) by Context::DrawRect.
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see ../Drawing/README.md),
#   texture0: G-buffer colour 0 (surface colour), texture1: G-buffer colour 1 (normal as n * 0.5 + 0.5;
#   alpha 1 where a lit surface was drawn), lightdirection (vec3, world space, the way the light
#   travels), lightcolor (vec4: colour times intensity).
# Writes: fragData0 = colour x light x max(0, n . -direction) on lit pixels, 0 elsewhere.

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
uniform vec3 lightdirection;
uniform vec4 lightcolor;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
    vec4 color = texture(texture0, uv);
    vec4 encoded = texture(texture1, uv);
    vec3 normal = encoded.xyz * 2.0 - 1.0;
    float facing = length(normal) > 0.01 ? max(0.0, dot(normalize(normal), -normalize(lightdirection))) : 0.0;
    fragData0 = vec4(color.rgb * lightcolor.rgb * facing * encoded.a, 0.0);
}
