#extension GL_ARB_texture_rectangle : enable
// Mean shift of gfillms: at most nreps steps towards the mean of the window
// of half width ww (offsets of length below ww * ww + 0.1) under a kernel
// falling linearly with the squared colour and spatial distances.
uniform sampler2DRect Image;
uniform float wFactor;
uniform float cFactor;
uniform int ww;
uniform int nreps;

void main(void)
{
    vec2 q = gl_FragCoord.xy;
    vec3 c = texture2DRect(Image, q).rgb;
    float s = 20.0;
    float r = float(ww * ww) + 0.1;
    int iterations = 0;
    while (iterations < nreps && s > 0.01) {
        vec2 sumO = vec2(0.0);
        vec3 sumA = vec3(0.0);
        float sumW = 0.0;
        for (int dy = -ww; dy <= ww; ++dy) {
            for (int dx = -ww; dx <= ww; ++dx) {
                vec2 o = vec2(float(dx), float(dy));
                if (length(o) < r) {
                    vec3 a = texture2DRect(Image, q + o).rgb;
                    vec3 e = (a - c) * wFactor;
                    float w = max(0.0001, 1.0 - (dot(e, e) + cFactor * cFactor * dot(o, o)));
                    sumO += w * o;
                    sumA += w * a;
                    sumW += w;
                }
            }
        }
        vec2 d = sumO / sumW;
        q += d;
        vec3 g = sumA / sumW - c;
        s = dot(d, d) + dot(g, g);
        c += g;
        ++iterations;
    }
    gl_FragColor = vec4(c, 0.0);
}
