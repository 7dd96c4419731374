# Emitter particles: quads already in world space (the batch draws them with an identity instance
# matrix), coloured per vertex, textured from two atlas cells that cross-fade.
# Reads: vertex_position, vertex_normal (x: the blend from the cell of texture coordinates 0 to
#   the cell of texture coordinates 1), vertex_texcoords0, vertex_texcoords1, vertex_color (stored
#   inverted: rgb = 1 - c), the "instancematrices" block (std140, mat4 matrix[256]; the instance
#   colour in the rows' w, stored inverted), projectioncameramatrix (mat4), materialcolordiffuse
#   (vec4), texture0 (sampler2D, unit 0).
# Writes: fragData0 colour with alpha for blending (the particle material sorts, so it blends over
#   the lit image); fragData1 and fragData2 with alpha 0, so that a material that does not sort
#   leaves a G-buffer's normals and materials as they were.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;
in vec3 vertex_normal;
in vec2 vertex_texcoords0;
in vec2 vertex_texcoords1;
in vec4 vertex_color;

out vec4 ex_color;
out vec2 ex_texcoords0;
out vec2 ex_texcoords1;
out float ex_blend;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    vec4 instancecolor = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
    vec4 color = vec4(1.0 - vertex_color.rgb, vertex_color.a);
    ex_color = color * vec4(1.0 - instancecolor.rgb, instancecolor.a);
    ex_texcoords0 = vertex_texcoords0;
    ex_texcoords1 = vertex_texcoords1;
    ex_blend = clamp(vertex_normal.x, 0.0, 1.0);
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform vec4 materialcolordiffuse;

in vec4 ex_color;
in vec2 ex_texcoords0;
in vec2 ex_texcoords1;
in float ex_blend;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    vec4 texel = texture(texture0, ex_texcoords0);
    // Single-cell particles never blend: the second look-up is skipped.
    if (ex_blend > 0.0) texel = mix(texel, texture(texture0, ex_texcoords1), ex_blend);
    fragData0 = texel * ex_color * materialcolordiffuse;
    fragData1 = vec4(0.5, 0.5, 0.5, 0.0);
    fragData2 = vec4(0.0);
}
