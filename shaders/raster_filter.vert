#version 120
// Screen programs: the fixed-function transform, texture coordinates as given.

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
