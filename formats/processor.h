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
// BMI2's bit extract, where it takes a cycle or so: the first two generations of AMD's Zen
// carry it out in microcode, slower than the shifts it would replace.
inline bool processor_has_fast_pext() {
    static const bool has = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") &&
                            !__builtin_cpu_is("znver2");
    return has;
}
#else
inline bool processor_has_ssse3() {
    return false;
}
inline bool processor_has_avx2() {
    return false;
}
inline bool processor_has_fast_pext() {
    return false;
}
#endif
