# The debug surfaces of navigation tiles: flat and see-through, in the material's diffuse colour.
# Reads: vertex_position (vec3), entitymatrix (mat4, the surface's placement, identity for tiles),
#   projectioncameramatrix (mat4), materialcolordiffuse (vec4: colour and alpha).
# Writes: fragData0 = materialcolordiffuse.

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

uniform vec4 materialcolordiffuse;

out vec4 fragData0;

void main()
{
    fragData0 = materialcolordiffuse;
}
