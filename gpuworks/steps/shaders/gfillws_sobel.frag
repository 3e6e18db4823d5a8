#extension GL_ARB_texture_rectangle : enable
// Sobel landscape of gfillws: the squared 3 x 3 Sobel gradient; a positive
// y offset is the next row of the frame.
uniform sampler2DRect Image;
uniform int ww;
uniform float ws;

float p(vec2 f, float dx, float dy)
{
    return texture2DRect(Image, f + vec2(dx, dy)).r;
}

void main(void)
{
    vec2 f = gl_FragCoord.xy;
    float gx = p(f, 1.0, -1.0) + 2.0 * p(f, 1.0, 0.0) + p(f, 1.0, 1.0)
             - p(f, -1.0, -1.0) - 2.0 * p(f, -1.0, 0.0) - p(f, -1.0, 1.0);
    float gy = p(f, -1.0, 1.0) + 2.0 * p(f, 0.0, 1.0) + p(f, 1.0, 1.0)
             - p(f, -1.0, -1.0) - 2.0 * p(f, 0.0, -1.0) - p(f, 1.0, -1.0);
    gl_FragColor = vec4(gx * gx + gy * gy);
}
