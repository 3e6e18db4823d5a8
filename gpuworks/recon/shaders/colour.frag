#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect image1;
uniform mat4 mCam1model;
uniform float correctionScale;
uniform float correctionScale_inv;
uniform float K0;
uniform float K1;
uniform float K2;
uniform float centerX;
uniform float centerY;
varying vec3 rcurr;
varying vec3 orig;

vec2 corect(vec2 p)
{
	vec2 center = vec2(centerX, centerY);
	vec2 v = (p - center) * correctionScale_inv;
	float r2 = dot(v, v);
	return v * (((K2 * r2 + K1) * r2 + K0) * r2 + 1.0) * correctionScale + center;
}

void main(void)
{
	vec3 c = (mCam1model * vec4(orig, 1.0)).xyz;
	c = c / c.z;
	vec3 image1p = texture2DRect(image1, corect(c.xy)).rgb;
	gl_FragColor = vec4(image1p, gl_TexCoord[0].y);
}
