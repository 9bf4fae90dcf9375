#version 120
// Pixel processor of the 3DO CEL engine per fragment. Texels hold 5-bit
// channels c as c * 8 / 255 and multipliers m as m * 32 / 255; they are first
// taken back to c / 32 and m / 8 exactly, so that products, shifts and the
// wrap of the unclamped modes fall where the chip's integers fall, and the
// result is stored as whole 5-bit steps. The frame buffer keeps bit 15 in
// alpha. Each of
// the two pixel modes k (floats xMods[9k .. 9k+8], vectors xConstants[4k ..
// 4k+3]) selects the sources, the multiplier and divider, the second
// source's shift and the combination; xMods[18 .. 23] choose the mode per
// texel, the opacity and the result's bit 15.

uniform sampler2D texUnit0;   // cel
uniform sampler2D texUnit1;   // frame buffer
uniform sampler2D texUnit2;   // multipliers (rgb) and P bits (alpha)
uniform vec3 xConstants[8];
uniform float xMods[24];

vec3 processMode(int k, vec3 pixel, vec3 back, vec3 amv)
{
    int b = 9 * k;
    int c = 4 * k;
    vec3 sdv = xConstants[c];
    if (xMods[b] >= 0.5)
        sdv = fract(pixel * 8.0);

    vec3 pmv;
    if (xMods[b + 1] < 0.25)
        pmv = amv + vec3(0.125);      // multiplier m stands for m + 1
    else if (xMods[b + 1] < 0.5)
        pmv = xConstants[c + 1];
    else
        pmv = floor(pixel * 8.0 + 1.0) / 8.0;

    vec3 pdv = xConstants[c + 2];
    if (xMods[b + 2] > 0.5) {
        pdv = fract(pixel * 8.0);
        pdv = mix(pdv, vec3(1.0), vec3(lessThan(pdv, vec3(0.125))));
    }

    vec3 s1 = pixel;
    if (xMods[b + 3] >= 0.5)
        s1 = back;
    vec3 s2 = xConstants[c + 3];
    if (xMods[b + 4] >= 0.5)
        s2 = back;
    else if (xMods[b + 4] >= 0.25)
        s2 = pixel;
    if (xMods[b + 5] > 0.5)
        s2 -= vec3(0.5);

    // The chip shifts integers: both terms are truncated to whole steps.
    s1 = floor(s1 * 8.0 * pmv / exp2(4.0 * pdv) * 32.0 + 0.001) / 32.0;
    s2 = floor(s2 / exp2(4.0 * sdv) * 32.0 + 0.001) / 32.0;

    vec3 r;
    if (xMods[b + 6] < 0.25)
        r = abs(s1 - s2);
    else if (xMods[b + 6] < 0.5)
        r = s1 - s2;
    else
        r = s1 + s2;
    if (xMods[b + 7] > 0.5)
        r = floor(r * 16.0 + 0.001) / 32.0;
    if (xMods[b + 8] < 0.5)
        r = fract(r);
    return r;
}

void main()
{
    vec4 pixel = texture2D(texUnit0, gl_TexCoord[0].xy);
    vec4 back = texture2D(texUnit1, gl_TexCoord[1].xy);
    vec4 amv = texture2D(texUnit2, gl_TexCoord[2].xy);
    vec3 px = floor(pixel.rgb * 31.875 + 0.5) / 32.0;
    vec3 bk = floor(back.rgb * 31.875 + 0.5) / 32.0;
    vec3 am = floor(amv.rgb * 7.96875 + 0.5) / 8.0;

    vec3 r0 = processMode(0, px, bk, am);
    vec3 r1 = processMode(1, px, bk, am);

    float opacity = 1.0;
    if (xMods[20] < 0.25) {
        opacity = pixel.a;
    } else if (xMods[20] < 0.5) {
        vec3 s = pixel.rgb * 32.0;
        if (all(lessThan(s, vec3(1.0))))
            opacity = dot(fract(s), vec3(1.0 / 3.0));
    }

    float v = 0.0;
    if (xMods[21] < 0.25)
        v = amv.a;
    else if (xMods[21] < 0.5)
        v = fract(px.b * 16.0) * 2.0;

    vec3 colour;
    if (xMods[18] < 0.5) {
        if (xMods[19] < 0.5) {
            colour = r0;
            if (xMods[22] > 0.5)
                v = back.a;
        } else {
            colour = r1;
            if (xMods[23] > 0.5)
                v = back.a;
        }
    } else {
        colour = r1 * amv.a + r0 * (1.0 - amv.a);
        float v0 = xMods[22] > 0.5 ? back.a : v;
        float v1 = xMods[23] > 0.5 ? back.a : v;
        v = v1 * amv.a + v0 * (1.0 - amv.a);
    }
    if (xMods[21] > 0.5)
        v = xMods[21] < 0.75 ? 1.0 : 0.0;

    // Whole 5-bit steps, stored as c * 8 like every other surface pixel.
    colour = min(floor(max(colour, vec3(0.0)) * 32.0 + 0.001), vec3(31.0)) * (8.0 / 255.0);
    gl_FragColor = mix(back, vec4(colour, v), opacity);
}
