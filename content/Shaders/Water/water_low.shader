# The water plane seen from above at low quality (alpha blended): no reflection image; the skybox,
# or the camera's clear colour, mirrored by the animated normal maps, over the water colour.
# Reads: vertex_position, the "instancematrices" block (std140, mat4 matrix[256], binding 1),
#   projectioncameramatrix (mat4), cameraposition (vec3),
#   texture0 (samplerCube): the camera's skybox, used when skybox (float) is 1,
#   camerabackgroundcolor (vec4): the camera's clear colour, used without a skybox,
#   texture1, texture2 (sampler2D): this and the next frame of the water's normal map, mixed by
#   blend (float),
#   texture4 (sampler2D): the scene depth (the G-buffer's, bottom row first),
#   materialcolordiffuse (vec4): the water colour, camerawaterplane (vec4), isbackbuffer (int).
# Writes: fragData0 the water's colour with alpha 0.75.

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

uniform samplerCube texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture4;
uniform vec4 materialcolordiffuse;
uniform vec4 camerabackgroundcolor;
uniform vec3 cameraposition;
uniform vec4 camerawaterplane;
uniform float skybox;
uniform float blend;
uniform int isbackbuffer;

in vec3 ex_position;

out vec4 fragData0;

void main()
{
    vec2 screen = gl_FragCoord.xy / vec2(textureSize(texture4, 0));
    vec2 scene = isbackbuffer != 0 ? screen : vec2(screen.x, 1.0 - screen.y);
    if (gl_FragCoord.z > texture(texture4, scene).r) discard;

    vec2 uv = ex_position.xz * 0.125;
    vec3 n = mix(texture(texture1, uv).xyz, texture(texture2, uv).xyz, blend) * 2.0 - 1.0;
    vec3 normal = normalize(vec3(n.x, n.z, n.y));
    vec3 view = normalize(ex_position - cameraposition);
    vec3 sky = skybox > 0.5 ? texture(texture0, reflect(view, normal)).rgb : camerabackgroundcolor.rgb;
    float fresnel = 0.3 + 0.4 * pow(1.0 - clamp(abs(dot(view, normal)), 0.0, 1.0), 3.0);
    // Far from the camera the colour is the plane's own; camerawaterplane.w is the camera's height.
    float height = clamp(abs(camerawaterplane.w) * 0.01, 0.0, 0.2);
    fragData0 = vec4(mix(materialcolordiffuse.rgb, sky, fresnel + height), 0.75);
}
