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

// The terminal's size changes: once asked for, a change is noticed (SIGWINCH) and reported once
// by host_take_resize. The signal interrupts a key wait, so that the wait can redraw the screen.
void host_watch_resize();
int host_take_resize(); // 1 when the size changed since the last call
