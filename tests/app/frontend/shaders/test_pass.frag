#version 120
// Test program: the texel of unit 0 as it is.
uniform sampler2D texUnit0;
void main()
{
    gl_FragColor = texture2D(texUnit0, gl_TexCoord[0].st);
}
