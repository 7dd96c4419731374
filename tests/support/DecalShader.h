// The test decal shader of the decal tests, written into their game folders as
// Shaders/Test/decal.shader.
#pragma once

namespace MorvantisTest
{
    // A decal shader that shows what the decal pass hands it: it reads the scene depth (unit 5),
    // the undisturbed normals (unit 6), the owner kinds in the G-buffer's third channel (unit 7),
    // "RenderMode" and the 64-byte record, and paints the record's colour on the surfaces inside
    // its box whose owner kind is in "RenderMode".
    const char* const DecalShader = R"(@OpenGL4.Vertex
#version 400
uniform mat4 projectioncameramatrix;
layout(std140) uniform instancematrices { mat4 matrix[256]; } instances;
in vec3 vertex_position;
flat out mat4 ex_matrix;
flat out vec4 ex_color;
void main()
{
    mat4 m = instances.matrix[0];
    ex_color = vec4(m[0].w, m[1].w, m[2].w, m[3].w);
    m[0].w = 0.0; m[1].w = 0.0; m[2].w = 0.0; m[3].w = 1.0;
    ex_matrix = m;
    gl_Position = projectioncameramatrix * (m * vec4(vertex_position, 1.0));
}
@OpenGL4.Fragment
#version 400
uniform mat4 projectioncameramatrix;
uniform sampler2D texture5;
uniform sampler2D texture6;
uniform sampler2D texture7;
uniform int RenderMode;
flat in mat4 ex_matrix;
flat in vec4 ex_color;
out vec4 fragData0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(texture5, 0));
    float depth = texture(texture5, uv).r;
    if (depth >= 1.0 || texture(texture6, uv).a < 0.5) discard;
    vec4 world = inverse(projectioncameramatrix) * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    vec3 local = (inverse(ex_matrix) * vec4(world.xyz / world.w, 1.0)).xyz;
    if (any(greaterThan(abs(local), vec3(0.5)))) discard;
    int decalmode = int(texture(texture7, uv).a * 255.0 + 0.5);
    if ((RenderMode & decalmode) == 0) discard;
    fragData0 = ex_color;
}
)";
}
