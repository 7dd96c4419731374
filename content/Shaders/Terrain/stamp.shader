# A terrain stamp: an image laid over a rectangle of a terrain-sized target, scaled by the stamp's
# values. The engine loads it with the terrain and records stamps, but draws nothing with it yet.
# Reads: vertex_position (x: the corner index 0..3 of the stamp quad; y: 0, 0, 1, 1),
#   vertex_texcoords0 (the image's corner: (0, 1), (1, 1), (1, 0), (0, 0));
#   projectionmatrix (the target's 2D projection); stampposition (vec2): the stamp's centre in
#   pixels of the target; stampscale (vec2): its size in pixels; stampvalues (vec4): a factor per
#   channel; texture0: the stamp's image.
# Writes: fragData0 = the image x stampvalues.

@OpenGL4.Vertex
#version 400

uniform mat4 projectionmatrix;
uniform vec2 stampposition;
uniform vec2 stampscale;

in vec3 vertex_position;
in vec2 vertex_texcoords0;

out vec2 ex_texcoords;

void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec2 corner = vec2(i == 1 || i == 2 ? 0.5 : -0.5, i >= 2 ? 0.5 : -0.5);
    gl_Position = projectionmatrix * vec4(stampposition + corner * stampscale, 0.0, 1.0);
    ex_texcoords = vertex_texcoords0;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform vec4 stampvalues;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    fragData0 = texture(texture0, ex_texcoords) * stampvalues;
}
