#version 120
// Palette program of the 3DO picture. The surface texel carries a 5-bit CLUT
// index per channel (channel * 8 / 255) and the direct-colour flag in alpha.
// Each channel reads its own table, blended towards the next entry by the
// fraction; an all-zero pixel takes the background. With xSel (the display's
// NoCLUT bit) a texel whose alpha is set keeps its own colour.

uniform sampler2D texUnit0;
uniform vec3 xPal[34];   // CLUT red, green, blue / 255; 32 and 33 repeat 31
uniform vec3 xBack;      // background / 255
uniform float xSel;      // 1.0: direct colour by alpha

void main()
{
    vec4 t = texture2D(texUnit0, gl_TexCoord[0].xy);
    vec3 s = t.rgb * (32.0 * 255.0 / 256.0);
    vec3 f = fract(s);
    int ir = int(s.r);
    int ig = int(s.g);
    int ib = int(s.b);
    vec3 c;
    c.r = mix(xPal[ir].r, xPal[ir + 1].r, f.r);
    c.g = mix(xPal[ig].g, xPal[ig + 1].g, f.g);
    c.b = mix(xPal[ib].b, xPal[ib + 1].b, f.b);
    if (ir == 0 && ig == 0 && ib == 0)
        c = mix(xBack, c, f);
    if (xSel > 0.5)
        c = mix(c, t.rgb, t.a);
    gl_FragColor = vec4(c, 1.0);
}
