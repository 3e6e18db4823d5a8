#extension GL_ARB_texture_rectangle : enable
// Density landscape of gfillws: minus the sum over the disc of radius ww of
// exp(-(((u - v) wFactor)^2 + cFactor^2 (dx^2 + dy^2))).
uniform sampler2DRect Image;
uniform int ww;
uniform float wFactor;
uniform float cFactor;
uniform float wdist;

void main(void)
{
    vec2 f = gl_FragCoord.xy;
    float v = texture2DRect(Image, f).r;
    float r = float(ww * ww) + 0.1;
    float w = 0.0;
    for (int dy = -ww; dy <= ww; ++dy) {
        for (int dx = -ww; dx <= ww; ++dx) {
            float d2 = float(dx * dx + dy * dy);
            if (d2 < r) {
                float u = texture2DRect(Image, f + vec2(float(dx), float(dy))).r;
                float e = (u - v) * wFactor;
                w += exp(-(e * e + cFactor * cFactor * d2));
            }
        }
    }
    gl_FragColor = vec4(-w);
}
