#extension GL_ARB_texture_rectangle : enable
// Masked 3 x 3 fill of gfillmm: the mean of the neighbours (centre included)
// weighted by (Mask at the neighbour - (1 - Mask at the fragment))^2.
uniform sampler2DRect Image;
uniform sampler2DRect Mask;
uniform int ww;

void main(void)
{
    vec2 f = gl_FragCoord.xy;
    float i = 1.0 - texture2DRect(Mask, f).r;
    float sum = 0.0;
    float weights = 0.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            vec2 o = vec2(float(dx), float(dy));
            float k = texture2DRect(Mask, f + o).r - i;
            float w = k * k;
            sum += w * texture2DRect(Image, f + o).r;
            weights += w;
        }
    }
    gl_FragColor = vec4(sum / weights);
}
