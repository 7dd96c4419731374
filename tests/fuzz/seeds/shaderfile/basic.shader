Header text
@OpenGL2.Vertex
old
  @OpenGL4.Vertex 
#version 400
in vec3 vertex_position;
void main() { gl_Position = vec4(vertex_position, 1.0); }
@OpenGL4.Fragment
#version 400 core
out vec4 fragData0;void main() { fragData0 = vec4(1.0); }
@OpenGL4.Geometry // x
@OpenGL4.Control
c
@OpenGL4.Evaluation
e
