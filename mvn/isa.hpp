// The vector instruction sets beyond the base one: the attributes that compile
// a kernel for them and the running processor's support. On x86-64 the base is
// SSE2 (128-bit) and AVX2 and AVX-512 are chosen at run time; elsewhere (the
// WebAssembly build, whose SIMD is 128-bit) only the base exists, the wider
// kernels compile as copies of it and are never chosen.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define MVN_TARGET_AVX2 [[gnu::target("avx2")]]
// g++ would use 256-bit vectors unless told; clang takes the width from the target.
#if defined(__clang__)
#define MVN_TARGET_AVX512 [[gnu::target("avx512f")]]
#else
#define MVN_TARGET_AVX512 [[gnu::target("avx512f,prefer-vector-width=512")]]
#endif
#else
#define MVN_TARGET_AVX2
#define MVN_TARGET_AVX512
#endif

namespace mvn::isa {

inline bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

inline bool has_avx512() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

}  // namespace mvn::isa
