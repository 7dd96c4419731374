# One terrain layer drawn into one clipmap level: the quad covers the level's target, whose
# texel (s, t) holds world (x, z) = centre + ((s, t) - 0.5) x extent. Colour target 0 takes the
# layer's diffuse colour, colour target 1 its tangent-space normal, both with the layer's weight as
# alpha; the engine blends layers after the first with (source alpha, one minus source alpha).
# Defines: TERRAIN_LAYER_DIFFUSE0..3, TERRAIN_LAYER_NORMAL0..3, TERRAIN_LAYER_DISPLACEMENT0..3
#   (the variants Terrain::GetClipmapShader makes; this file reads the same whatever they say).
#   CLIPMAP_LAYER fixes the drawn layer's features when the program is built instead of reading
#   them from isfirstlayer, texturemappingmode, texturelookupmode and displacementblend: the
#   engine draws each layer so, as the software rasteriser runs a branch a uniform turns off all
#   the same. With it, each of CLIPMAP_FIRST (layer 0), CLIPMAP_SIDELOOKUPS (mapping mode not 0),
#   CLIPMAP_LOOKUPMIX (lookup mode 2), CLIPMAP_NORMALTEXTURE (a normal texture of its own, else
#   texture6 is the flat one, read as one texel) and CLIPMAP_DISPLACEMENT (a displacement texture)
#   says the layer has that feature.
# Reads: vertex_position (pixels of the level target), vertex_texcoords1 (0..1 across the level);
#   projectionmatrix (the level target's 2D projection);
#   texture0: the height texture (one channel, 0..1 of the terrain's scale y); texture1: the normal
#   map (world normals as n * 0.5 + 0.5); texture2: the layer's alpha map (the layer's weight in
#   the channel that layermask selects); texture5: diffuse; texture6: normal (a flat one when the
#   layer has none); texture7: displacement, read when displacementblend is 1;
#   texturescale (vec2): half the level's extent in world units; alphacoordoffset (vec2): the
#   level's centre over terrainresolution; terrainscale (vec3); terrainresolution (float);
#   layerscale (vec2): world units per repeat of the layer's textures; layermask (vec4);
#   isfirstlayer (int): 1 for layer 0, which covers everything; layerslopeconstraints (vec3):
#   slope range in degrees and the fade beyond it; layerheightconstraints (vec3): height range and
#   fade as fractions of scale y; layerdisplacement (float): how far displacement sharpens the
#   blend; texturemappingmode (int): 0 from above, otherwise steep ground also takes the texture
#   from the side; texturelookupmode (int): 2 mixes in a lookup at a quarter of the scale against
#   visible repeats, other values one lookup.
#   clipmaplevel, blendwithprevious, alphamapscale and texcoordoffset are set as well and not read.
# Writes: fragData0 = (diffuse rgb, weight); fragData1 = (normal * 0.5 + 0.5, weight).

@OpenGL4.Vertex
#version 400

uniform mat4 projectionmatrix;

in vec3 vertex_position;
in vec2 vertex_texcoords1;

out vec2 ex_levelcoords;

void main()
{
    gl_Position = projectionmatrix * vec4(vertex_position.xy, 0.0, 1.0);
    ex_levelcoords = vertex_texcoords1;
}

@OpenGL4.Fragment
#version 400

uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture5;
uniform sampler2D texture6;
uniform sampler2D texture7;
uniform vec2 texturescale;
uniform vec2 alphacoordoffset;
uniform vec3 terrainscale;
uniform float terrainresolution;
uniform vec2 layerscale;
uniform vec4 layermask;
uniform int isfirstlayer;
uniform vec3 layerslopeconstraints;
uniform vec3 layerheightconstraints;
uniform float layerdisplacement;
uniform int displacementblend;
uniform int texturemappingmode;
uniform int texturelookupmode;

in vec2 ex_levelcoords;

out vec4 fragData0;
out vec4 fragData1;

#ifdef CLIPMAP_LAYER
#ifdef CLIPMAP_FIRST
#define FIRSTLAYER true
#else
#define FIRSTLAYER false
#endif
#ifdef CLIPMAP_SIDELOOKUPS
#define SIDELOOKUPS true
#else
#define SIDELOOKUPS false
#endif
#ifdef CLIPMAP_LOOKUPMIX
#define LOOKUPMIX true
#else
#define LOOKUPMIX false
#endif
#ifdef CLIPMAP_NORMALTEXTURE
#define NORMALTEXTURE true
#else
#define NORMALTEXTURE false
#endif
#ifdef CLIPMAP_DISPLACEMENT
#define DISPLACEMENT true
#else
#define DISPLACEMENT false
#endif
#else
#define FIRSTLAYER (isfirstlayer != 0)
#define SIDELOOKUPS (texturemappingmode != 0)
#define LOOKUPMIX (texturelookupmode == 2)
#define NORMALTEXTURE true
#define DISPLACEMENT (displacementblend == 1)
#endif

// 1 inside [low, high], fading to 0 over `fade` outside it.
float Range(float value, vec3 range)
{
    float fade = max(range.z, 1e-6);
    return clamp((value - range.x + fade) / fade, 0.0, 1.0) * clamp((range.y + fade - value) / fade, 0.0, 1.0);
}

vec4 Lookup(sampler2D image, vec2 uv)
{
    vec4 texel = texture(image, uv);
    if (LOOKUPMIX) texel = mix(texel, texture(image, uv * 0.25), 0.5);
    return texel;
}

// The layer's normal; the flat stand-in is one colour, so one of its texels says it.
vec4 LayerNormal(vec2 uv)
{
    return NORMALTEXTURE ? Lookup(texture6, uv) : texelFetch(texture6, ivec2(0), 0);
}

void main()
{
    float resolution = max(terrainresolution, 1.0);
    vec2 world = alphacoordoffset * resolution + (ex_levelcoords - 0.5) * texturescale * 2.0;
    vec2 terraincoords = world / (resolution * terrainscale.xz) + 0.5 + 0.5 / resolution;

    // The weight first: where a later layer does not show, nothing more is read (the blend would
    // keep what is there anyway).
    float weight = 1.0;
    vec3 ground = vec3(0.0, 1.0, 0.0);
    float height = 0.0;
    if (!FIRSTLAYER)
    {
        weight = dot(texture(texture2, terraincoords), layermask);
        if (weight <= 0.0) discard;
        ground = normalize(texture(texture1, terraincoords).xyz * 2.0 - 1.0);
        height = texture(texture0, terraincoords).r;
        float slope = degrees(acos(clamp(ground.y, -1.0, 1.0)));
        weight *= Range(slope, layerslopeconstraints) * Range(height, layerheightconstraints);
        if (weight <= 0.0) discard;
    }
    else if (SIDELOOKUPS)
    {
        ground = normalize(texture(texture1, terraincoords).xyz * 2.0 - 1.0);
        height = texture(texture0, terraincoords).r;
    }

    vec2 scale = max(abs(layerscale), vec2(1e-6));
    // The coordinates are linear across the level, so the lookups' derivatives hold in every
    // pixel that was not discarded.
    vec2 uv = world / scale;
    vec4 diffuse = Lookup(texture5, uv);
    vec4 normal = LayerNormal(uv);
    if (SIDELOOKUPS)
    {
        // Steep ground takes the texture from the side it faces as well, so it does not stretch.
        vec2 side = abs(ground.x) > abs(ground.z) ? vec2(world.y, height * terrainscale.y) : vec2(world.x, height * terrainscale.y);
        float steep = smoothstep(0.5, 0.8, 1.0 - ground.y);
        diffuse = mix(diffuse, Lookup(texture5, side / scale), steep);
        normal = mix(normal, LayerNormal(side / scale), steep);
    }
    if (DISPLACEMENT && weight < 1.0)
    {
        // Where the layer's relief stands high it shows through first.
        float relief = texture(texture7, uv).r - 0.5;
        weight = clamp(weight + relief * layerdisplacement * 4.0, 0.0, 1.0);
    }
    fragData0 = vec4(diffuse.rgb, weight);
    fragData1 = vec4(normal.xyz, weight);
}
