#version 120
// Test program: the fixed-function transform, texture coordinates of unit 0.
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
