#version 120
// Palette program of the 3DO picture: the fixed-function transform, texture
// coordinate 0 passed on.

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
