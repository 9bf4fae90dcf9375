#version 120
// Enlarges the screen picture by blending the four nearest texels, with the
// weights reshaped along diagonal edges so that slopes stay sharp.

uniform sampler2D screenTexture;
uniform vec2 textureSize;       // storage size of the screen texture
uniform vec2 usedTextureSize;   // the machine's picture inside it

void main()
{
    vec2 p = max(gl_TexCoord[0].st * textureSize - vec2(0.5), vec2(0.0));
    vec2 b = floor(p);
    vec2 f = p - b;

    // No neighbour outside the used picture.
    float h = (b.x + 1.5 > usedTextureSize.x) ? 0.0 : 1.0;
    float v = (b.y + 1.5 > usedTextureSize.y) ? 0.0 : 1.0;

    float wUL = max(0.0, 1.0 - length(f));
    float wUR = max(0.0, 1.0 - length(f - vec2(h, 0.0)));
    float wLR = max(0.0, 1.0 - length(f - vec2(h, v)));
    float wLL = max(0.0, 1.0 - length(f - vec2(0.0, v)));

    vec3 UL = texture2D(screenTexture, (b + vec2(0.5)) / textureSize).rgb;
    vec3 UR = texture2D(screenTexture, (b + vec2(h, 0.0) + vec2(0.5)) / textureSize).rgb;
    vec3 LR = texture2D(screenTexture, (b + vec2(h, v) + vec2(0.5)) / textureSize).rgb;
    vec3 LL = texture2D(screenTexture, (b + vec2(0.0, v) + vec2(0.5)) / textureSize).rgb;

    float dMain = length(UL - LR);
    float dAnti = length(UR - LL);
    float dTop = length(UL - UR);
    float dBottom = length(LR - LL);
    float dLeft = length(UL - LL);
    float dRight = length(UR - LR);

    float s1 = 1.0 - f.x + f.y;
    float s2 = f.x + f.y;
    if ((dMain < 0.2 && (dTop < 0.2 || dLeft < 0.2 || dAnti > 0.3) && s1 >= 0.6 && s1 < 1.4) ||
        (dAnti < 0.2 && (dBottom < 0.2 || dRight < 0.2 || dMain > 0.3) && s2 >= 0.6 && s2 < 1.4)) {
        vec2 d = vec2(1.1) - normalize(vec2(dMain + 0.1, dAnti + 0.1));
        wUL *= d.x;
        wLR *= d.x;
        wUR *= d.y;
        wLL *= d.y;
    }

    float sum = wUL + wUR + wLR + wLL;
    // Every weight is 0 only in the last corner texel: show it as it is.
    vec3 color = sum > 0.0 ? (UL * wUL + UR * wUR + LR * wLR + LL * wLL) / sum : UL;
    gl_FragColor = vec4(color, 1.0);
}
