#version 120
// Pre-processed cels of the 3DO CEL engine: the texel's colour is final, its
// alpha its opacity. The P bit comes from the multiplier texture's alpha
// (xMods[0] above 0.5) or is the cel's single value xMods[1].

uniform sampler2D texUnit0;   // cel
uniform sampler2D texUnit1;   // frame buffer
uniform sampler2D texUnit2;   // multipliers and P bits
uniform float xMods[2];

void main()
{
    vec4 pixel = texture2D(texUnit0, gl_TexCoord[0].xy);
    vec4 back = texture2D(texUnit1, gl_TexCoord[1].xy);
    float p = xMods[1];
    if (xMods[0] > 0.5)
        p = texture2D(texUnit2, gl_TexCoord[2].xy).a;
    gl_FragColor = mix(back, vec4(pixel.rgb, p), pixel.a);
}
