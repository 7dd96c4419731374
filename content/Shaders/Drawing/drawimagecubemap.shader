# A cube map drawn into a rectangle as a longitude-latitude panorama: x runs once around
# the horizon from +Z towards +X, y from straight up (+Y) to straight down.
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see README.md),
#   texture0 (samplerCube, unit 0): the cube map;
#   drawcolor (vec4): the tint.
# Writes: fragData0 = drawcolor x the texel seen in that direction.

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

uniform samplerCube texture0;
uniform vec4 drawcolor;

const float pi = 3.14159265358979;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    float longitude = ex_texcoords.x * 2.0 * pi;
    float latitude = (0.5 - ex_texcoords.y) * pi;
    vec3 direction = vec3(sin(longitude) * cos(latitude), sin(latitude), cos(longitude) * cos(latitude));
    fragData0 = drawcolor * texture(texture0, direction);
}
