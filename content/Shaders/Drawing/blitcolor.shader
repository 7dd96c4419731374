# Copies a render buffer's colour onto a window (Buffer:Blit to a context).
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see README.md),
#   texture0 (sampler2D, unit 0): the buffer's colour texture 0, drawn over the whole
#   window, its first row at the top.
# Writes: fragData0 = the texel.

@OpenGL4.Vertex
#version 400

// The DrawRect contract: vertex_position.x is the corner index of the drawing surface.
uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;

out vec2 ex_texcoords;

// The texture coordinates belong to the rectangle before the shift by offset: each corner takes
// those of the point it was moved to, so that a pixel samples the texel under its centre rather
// than the edge between two (see drawimage.shader).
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

uniform sampler2D texture0;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    fragData0 = texture(texture0, ex_texcoords);
}
