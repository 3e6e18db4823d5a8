#extension GL_ARB_texture_rectangle : enable
// Class of gfillmm: 1.0 at or above the middle of the disc's minimum and
// maximum plus the band, 0.0 below it minus the band, 0.5 in between.
uniform sampler2DRect Image;
uniform int ww;
uniform float pShift;

void main(void)
{
    vec2 f = gl_FragCoord.xy;
    float v = texture2DRect(Image, f).r;
    float m = v;
    float M = v;
    float r = float(ww * ww) + 0.1;
    for (int dy = -ww; dy <= ww; ++dy) {
        for (int dx = -ww; dx <= ww; ++dx) {
            if (float(dx * dx + dy * dy) < r) {
                float u = texture2DRect(Image, f + vec2(float(dx), float(dy))).r;
                m = min(m, u);
                M = max(M, u);
            }
        }
    }
    float t = (m + M) * 0.5;
    float b = max((M - m) * 0.0, pShift);
    float result = 0.5;
    if (v >= t + b) {
        result = 1.0;
    } else if (v < t - b) {
        result = 0.0;
    }
    gl_FragColor = vec4(result);
}
