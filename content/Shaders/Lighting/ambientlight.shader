# The ambient pass: the G-buffer's colour lit by the world's ambient light, drawn over the whole
# target by Context::DrawRect.
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see ../Drawing/README.md),
#   texture0: G-buffer colour 0 (surface colour), texture1: G-buffer colour 1 (normal; alpha 1 where
#   a lit surface was drawn, 0 where only the clear colour is), ambientlight (vec4).
# Writes: fragData0 = colour x ambient where a lit surface was drawn, else the colour unchanged.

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
uniform vec4 ambientlight;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    // The rectangle's texture coordinates start at its top; the G-buffer's rows start at the bottom.
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
    vec4 color = texture(texture0, uv);
    float lit = texture(texture1, uv).a;
    fragData0 = vec4(mix(color.rgb, color.rgb * ambientlight.rgb, lit), color.a);
}
