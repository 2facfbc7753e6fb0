// Scalar and vector types of the FSR shaders: 16-bit floats when FSR_FP16
// is defined, else 32-bit. The low-precision reciprocals of the 32-bit
// form are the bit-pattern estimates of the published algorithm; the
// 16-bit form divides, kept away from zero so that a flat region (a zero
// difference times a huge reciprocal) stays zero.
#ifdef FSR_FP16
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#define F1 float16_t
#define F2 f16vec2
#define F3 f16vec3
#define F4 f16vec4
F1 RcpLo(F1 a) { return F1(1.0) / max(a, F1(6.2e-5)); }
F1 RcpMed(F1 a) { return F1(1.0) / a; }
F1 RsqLo(F1 a) { return inversesqrt(max(a, F1(6.2e-5))); }
#else
#define F1 float
#define F2 vec2
#define F3 vec3
#define F4 vec4
F1 RcpLo(F1 a) { return uintBitsToFloat(0x7ef07ebbu - floatBitsToUint(a)); }
F1 RcpMed(F1 a) {
    const F1 b = uintBitsToFloat(0x7ef19fffu - floatBitsToUint(a));
    return b * (-b * a + 2.0);
}
F1 RsqLo(F1 a) { return uintBitsToFloat(0x5f347d74u - (floatBitsToUint(a) >> 1u)); }
#endif

layout(push_constant) uniform Constants {
    uvec4 Const0;
    uvec4 Const1;
    uvec4 Const2;
    uvec4 Const3;
};
