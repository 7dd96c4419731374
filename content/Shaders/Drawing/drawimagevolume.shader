# A volume texture drawn into a rectangle: its middle slice.
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see README.md),
#   texture0 (sampler3D, unit 0): the volume;
#   drawcolor (vec4): the tint.
# Writes: fragData0 = drawcolor x the texel at depth 0.5.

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

uniform sampler3D texture0;
uniform vec4 drawcolor;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    fragData0 = drawcolor * texture(texture0, vec3(ex_texcoords, 0.5));
}
