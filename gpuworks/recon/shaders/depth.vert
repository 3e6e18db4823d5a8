uniform mat4 O2Text;
varying vec3 rcurr;
varying vec3 sdist;
void main(void)
{
	gl_Position = O2Text * vec4(gl_Vertex.xyz, 1.0);
	rcurr = gl_Vertex.xyz;
	sdist = gl_Color.rgb;
}
