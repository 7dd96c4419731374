# The editor grid of a camera: tiles of lines on the plane the entity matrix places, and the
# lines of the world's edges and origin in orthographic views.
# Reads: vertex_position, vertex_color (stored inverted: rgb = 1 - c), projectioncameramatrix
#   (mat4), entitymatrix (mat4: the rows i, j, k, t as columns; their w components are not read),
#   Color (vec4), materialcolordiffuse (vec4).
# Writes: fragData0 the line's colour, fragData1 no normal and unlit (alpha 0), fragData2 zero.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;
uniform mat4 entitymatrix;

in vec3 vertex_position;
in vec4 vertex_color;

out vec4 ex_color;

void main()
{
    mat4 m = entitymatrix;
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    ex_color = vec4(1.0 - vertex_color.rgb, vertex_color.a);
}

@OpenGL4.Fragment
#version 400

uniform vec4 Color;
uniform vec4 materialcolordiffuse;

in vec4 ex_color;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    fragData0 = ex_color * Color * materialcolordiffuse;
    fragData1 = vec4(0.5, 0.5, 0.5, 0.0);
    fragData2 = vec4(0.0);
}
