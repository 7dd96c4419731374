# The water plane seen from below at full quality: the lit scene above the surface, rippled by the
# animated normal maps and sunk in the water colour.
# Reads: vertex_position, the "instancematrices" block (std140, mat4 matrix[256], binding 1),
#   projectioncameramatrix (mat4),
#   texture1, texture2 (sampler2D): this and the next frame of the water's normal map, mixed by
#   blend (float),
#   texture3 (sampler2D): the lit image (top row first),
#   texture4 (sampler2D): the scene depth (the G-buffer's, bottom row first),
#   materialcolordiffuse (vec4): the water colour, camerawaterplane (vec4): the plane in camera
#   space (w: the camera's depth below it), isbackbuffer (int).
# Writes: fragData0 the surface's colour.

@OpenGL4.Vertex
#version 400

uniform mat4 projectioncameramatrix;

layout(std140) uniform instancematrices
{
    mat4 matrix[256];
} instances;

in vec3 vertex_position;

out vec3 ex_position;

void main()
{
    mat4 m = instances.matrix[gl_InstanceID];
    m[0].w = 0.0;
    m[1].w = 0.0;
    m[2].w = 0.0;
    m[3].w = 1.0;
    vec4 position = m * vec4(vertex_position, 1.0);
    ex_position = position.xyz;
    gl_Position = projectioncameramatrix * position;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;
uniform sampler2D texture4;
uniform vec4 materialcolordiffuse;
uniform vec4 camerawaterplane;
uniform float blend;
uniform int isbackbuffer;

in vec3 ex_position;

out vec4 fragData0;

void main()
{
    vec2 screen = gl_FragCoord.xy / vec2(textureSize(texture4, 0));
    vec2 image = isbackbuffer != 0 ? vec2(screen.x, 1.0 - screen.y) : screen;
    vec2 scene = isbackbuffer != 0 ? screen : vec2(screen.x, 1.0 - screen.y);
    if (gl_FragCoord.z > texture(texture4, scene).r) discard;

    vec2 uv = ex_position.xz * 0.125;
    vec3 n = mix(texture(texture1, uv).xyz, texture(texture2, uv).xyz, blend) * 2.0 - 1.0;
    vec3 above = texture(texture3, clamp(image + n.xy * 0.01, 0.0, 1.0)).rgb;
    // Deeper down, less of the world above shows through.
    float murk = clamp(0.75 + abs(camerawaterplane.w) * 0.01, 0.75, 0.95);
    fragData0 = vec4(mix(above, materialcolordiffuse.rgb, murk), 1.0);
}
