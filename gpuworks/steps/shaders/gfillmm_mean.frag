#extension GL_ARB_texture_rectangle : enable
// Class mean of gfillmm: the mean of the values of the disc of radius sw
// that fall on the same side of the middle of the minimum and maximum of the
// disc of radius ww as the fragment's own value (at or below: one class).
uniform sampler2DRect Image;
uniform int ww;
uniform int sw;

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
    bool low = v <= t;
    float sum = 0.0;
    float count = 0.0;
    float rs = float(sw * sw) + 0.1;
    for (int dy = -sw; dy <= sw; ++dy) {
        for (int dx = -sw; dx <= sw; ++dx) {
            if (float(dx * dx + dy * dy) < rs) {
                float u = texture2DRect(Image, f + vec2(float(dx), float(dy))).r;
                if ((u <= t) == low) {
                    sum += u;
                    count += 1.0;
                }
            }
        }
    }
    gl_FragColor = vec4(sum / count);
}
