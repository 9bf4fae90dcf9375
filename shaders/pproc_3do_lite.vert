#version 120
// Pre-processed cels of the 3DO CEL engine: the fixed-function
// transform; texture coordinate sets 0 (cel), 1 (frame buffer) and 2
// (multipliers and P bits) passed on.

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_TexCoord[2] = gl_MultiTexCoord2;
}
