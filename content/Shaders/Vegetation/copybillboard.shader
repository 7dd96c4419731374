# Copies a view of a vegetation layer's model into its billboard pictures: drawn through
# Context::DrawRect into the picture's cell (the DrawRect contract of ../Drawing/README.md).
# Reads: vertex_position, drawmatrix, projectionmatrix, offset, position[4], texcoords[4];
#   texture0, texture1, texture2: the camera's G-buffer colour, normal and third channel.
# Writes: fragData0, fragData1, fragData2: the three, unchanged but for the rows' order.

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

in vec2 ex_texcoords;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    // The views are orthographic, whose off-screen images stand top row last; the pictures are
    // kept top row first, as the cells are laid out.
    vec2 uv = vec2(ex_texcoords.x, 1.0 - ex_texcoords.y);
    fragData0 = texture(texture0, uv);
    fragData1 = texture(texture1, uv);
    fragData2 = texture(texture2, uv);
}
