# The boxes of occlusion queries: only depth-tested coverage counts, so nothing is written.
# Reads: vertex_position (vec3), entitymatrix (mat4: the box's size on the diagonal and its centre
#   as translation, or an entity's own placement), projectioncameramatrix (mat4).
# Writes: fragData0 = white (colour writes are off while queries run).

@OpenGL4.Vertex
#version 400

uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;

in vec3 vertex_position;

void main()
{
    gl_Position = projectioncameramatrix * (entitymatrix * vec4(vertex_position, 1.0));
}

@OpenGL4.Fragment
#version 400

out vec4 fragData0;

void main()
{
    fragData0 = vec4(1.0);
}
