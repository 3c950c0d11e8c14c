// What the processor the program runs on offers beyond the instructions it was built for: the
// fast forms that need more are chosen by these, asked once.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
inline bool processor_has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
inline bool processor_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
inline bool processor_has_ssse3() {
    return false;
}
inline bool processor_has_avx2() {
    return false;
}
#endif
