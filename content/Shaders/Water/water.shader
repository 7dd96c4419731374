# The water plane seen from above at full quality: the mirrored camera's reflection over the lit
# scene below the surface, both shifted by the animated normal maps.
# Reads: vertex_position, the "instancematrices" block (std140, mat4 matrix[256], binding 1),
#   projectioncameramatrix (mat4), cameraposition (vec3),
#   texture0 (sampler2D): the reflection image (top row first),
#   texture1, texture2 (sampler2D): this and the next frame of the water's normal map (tangent
#   space, z up), mixed by blend (float),
#   texture3 (sampler2D): the lit image under the water, the refraction (top row first),
#   texture4 (sampler2D): the scene depth (the G-buffer's, bottom row first): the water hides
#   behind nearer geometry itself,
#   materialcolordiffuse (vec4): the world's water colour, camerawaterplane (vec4): the water plane
#   in camera space, isbackbuffer (int): 1 when drawing into a window.
# Writes: fragData0 the water's colour.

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

uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;
uniform sampler2D texture4;
uniform vec4 materialcolordiffuse;
uniform vec3 cameraposition;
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
    vec3 normal = normalize(vec3(n.x, n.z, n.y));
    // Ripples shift the images less as the camera rises above the water.
    float height = max(abs(camerawaterplane.w), 1.0);
    vec2 shift = normal.xz * 0.02 / sqrt(height);
    vec3 reflection = texture(texture0, clamp(image + shift, 0.0, 1.0)).rgb;
    vec3 refraction = texture(texture3, clamp(image - shift, 0.0, 1.0)).rgb;
    vec3 view = normalize(cameraposition - ex_position);
    float fresnel = 0.6 + 0.4 * pow(1.0 - clamp(abs(dot(view, normal)), 0.0, 1.0), 3.0);
    vec3 below = mix(refraction, materialcolordiffuse.rgb, 0.5);
    fragData0 = vec4(mix(below, reflection, fresnel), 1.0);
}
