# Lens flares: the sprite quad drawn with its instance matrix (the flare turned towards the
# camera), added over the scene in the instance colour, which carries the flare's fade and dimming.
# Reads: vertex_position, vertex_texcoords0, vertex_color (stored inverted: rgb = 1 - c), the
#   "instancematrices" block (std140, mat4 matrix[256]; the instance colour in the rows' w, stored
#   inverted), projectioncameramatrix (mat4), materialcolordiffuse (vec4), texture0 (sampler2D,
#   unit 0).
# Writes: fragData0 the glow, premultiplied by the texture's alpha for additive blending (the
#   flare material sorts, so the glow goes over the lit image); fragData1 and fragData2 zero, so
#   that a material that does not sort adds nothing to a G-buffer's normals and materials.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;
in vec2 vertex_texcoords0;
in vec4 vertex_color;

out vec4 ex_color;
out vec2 ex_texcoords0;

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
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform vec4 materialcolordiffuse;

in vec4 ex_color;
in vec2 ex_texcoords0;

out vec4 fragData0;
out vec4 fragData1;
out vec4 fragData2;

void main()
{
    vec4 texel = texture(texture0, ex_texcoords0);
    vec4 glow = texel * ex_color * materialcolordiffuse;
    fragData0 = vec4(glow.rgb * glow.a, 0.0);
    fragData1 = vec4(0.0);
    fragData2 = vec4(0.0);
}
