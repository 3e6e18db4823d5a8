#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect image0;
uniform sampler2DRect imageAcc;
uniform mat4 mCam0model;
uniform vec3 cam1_coord;
uniform float zfact0;
uniform float zfact1;
uniform float zfact2;
uniform float zfact3;
uniform float zf0;
uniform float zf1;
uniform float zf2;
uniform float zf3;
uniform float correctionScale;
uniform float correctionScale_inv;
uniform float K0;
uniform float K1;
uniform float K2;
uniform float centerX;
uniform float centerY;
varying vec3 rcurr;
varying vec3 sdist;

vec2 corect(vec2 p)
{
	vec2 center = vec2(centerX, centerY);
	vec2 v = (p - center) * correctionScale_inv;
	float r2 = dot(v, v);
	return v * (((K2 * r2 + K1) * r2 + K0) * r2 + 1.0) * correctionScale + center;
}

float edgeAt(vec3 cand)
{
	vec3 q = (mCam0model * vec4(cand, 1.0)).xyz;
	q = q / q.z;
	return texture2DRect(image0, corect(q.xy)).r;
}

void main(void)
{
	vec4 pixel1 = texture2DRect(imageAcc, gl_FragCoord.xy);
	vec3 dir = rcurr - cam1_coord;
	float tlen = length(dir);
	dir = dir / tlen;
	vec4 pixel2 = vec4(edgeAt(rcurr + dir * zfact0), edgeAt(rcurr + dir * zfact1),
	                   edgeAt(rcurr + dir * zfact2), edgeAt(rcurr + dir * zfact3));
	vec4 zf = vec4(zf0, zf1, zf2, zf3);
	gl_FragColor = (pixel1 + pixel2) * (1.0 - zf) + tlen * zf;
}
