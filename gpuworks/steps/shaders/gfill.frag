#extension GL_ARB_texture_rectangle : enable
// Mean shift of gfill: from the fragment centre, at most 6 steps towards the
// weighted mean of the 7 x 7 window in position and colour (4 channels).
uniform sampler2D Image;
uniform float xs;
uniform float ys;

void main(void)
{
    vec2 scale = vec2(xs, ys);
    vec2 q = gl_FragCoord.xy;
    vec4 c = texture2D(Image, q * scale);
    vec2 d = vec2(5.0, 5.0);
    int iterations = 0;
    while (iterations < 6 && dot(d, d) > 0.05) {
        vec2 sumO = vec2(0.0);
        vec4 sumA = vec4(0.0);
        float sumW = 0.0;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                vec2 o = vec2(float(dx), float(dy));
                vec4 a = texture2D(Image, (q + o) * scale);
                float w = exp(-(64.0 * length(c - a) + length(o) / 9.0));
                sumO += w * o;
                sumA += w * a;
                sumW += w;
            }
        }
        d = sumO / sumW;
        q += d;
        c = sumA / sumW;
        ++iterations;
    }
    gl_FragColor = c;
}
