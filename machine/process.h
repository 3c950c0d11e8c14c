// The program's life on the host: start-up, pauses, and every way out. Each exit gives the
// screen and the terminal back as they were and removes the file being written.
#pragma once

void host_start(); // once, first thing: arms the signal handlers
[[noreturn]] void dos_exit(int status);
void dos_pause_ms(unsigned ms);

// A function that gives back what the program changed on the screen (the presenter's alternate
// screen, the cursor). It runs on every exit, signals included, so it must be async-signal-safe.
void host_at_restore(void (*restore)());

// Test hooks: pauses only add up their length instead of sleeping.
void pause_fake(int on);
unsigned long pause_total_ms();
