uniform mat4 O2Text;
varying vec3 rcurr;
varying vec3 orig;
void main(void)
{
	gl_Position = O2Text * vec4(gl_Vertex.xyz, 1.0);
	rcurr = (O2Text * vec4(gl_Vertex.xyz, 1.0)).xyz;
	orig = gl_Vertex.xyz;
	gl_TexCoord[0] = gl_MultiTexCoord0;
}
