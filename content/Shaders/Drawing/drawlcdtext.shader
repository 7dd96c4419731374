# Sub-pixel text glyphs (LCD fonts): one quad per glyph cut from the font's atlas.
# Reads: the DrawRect vertex contract (vertex_position, drawmatrix, projectionmatrix, offset,
#   position[4], texcoords[4]; see README.md),
#   texture0 (sampler2D, unit 0): the atlas, each glyph's red, green and blue sub-pixel
#   coverage stored inverted (255 where nothing is covered), alpha 255;
#   drawcolor (vec4): the text colour.
# Writes: fragData0 = alpha: the colour's alpha x the largest channel's coverage; colour: the
#   colour x each channel's coverage divided by that largest one, so that Blend.Alpha
#   gives each channel its own coverage over black and stays close over other backgrounds
#   (blending cannot weigh the channels apart).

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

uniform sampler2D texture0;
uniform vec4 drawcolor;

in vec2 ex_texcoords;

out vec4 fragData0;

void main()
{
    vec3 coverage = vec3(1.0) - texture(texture0, ex_texcoords).rgb;
    float most = max(coverage.r, max(coverage.g, coverage.b));
    vec3 color = most > 0.0 ? drawcolor.rgb * coverage / most : drawcolor.rgb;
    fragData0 = vec4(color, drawcolor.a * most);
}
