#version 120
// Test program: two samplers and a uniform array; the colour is xValues[1]
// plus xPair, so a test reads both back.
uniform sampler2D texUnit0;
uniform sampler2D texUnit1;
uniform vec3 xValues[3];
uniform vec2 xPair;
void main()
{
    // Both samplers stay active; the test binds an all-zero texture to unit 0
    // and none to unit 1 (which samples as black).
    vec4 t = texture2D(texUnit0, gl_TexCoord[0].st) + texture2D(texUnit1, gl_TexCoord[0].st);
    gl_FragColor = vec4(xValues[1] + vec3(xPair, 0.0) + t.rgb, 1.0);
}
