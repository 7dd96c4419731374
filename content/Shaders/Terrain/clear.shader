# Fills a clipmap level whose terrain has no diffuse texture in layer 0, before the other layers
# blend over it: drawn by Context::DrawRect over the whole level target.
# Reads: the DrawRect vertex contract (see ../Drawing/README.md).
# Writes: fragData0 = a neutral grey ground colour; fragData1 = the flat detail normal
#   (0, 0, 1) as n * 0.5 + 0.5, both with alpha 1.

@OpenGL4.Vertex
#version 400

uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];

in vec3 vertex_position;

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
}

@OpenGL4.Fragment
#version 400

out vec4 fragData0;
out vec4 fragData1;

void main()
{
    fragData0 = vec4(0.5, 0.5, 0.5, 1.0);
    fragData1 = vec4(0.5, 0.5, 1.0, 1.0);
}
