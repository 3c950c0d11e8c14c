#include "screen/preview.h"

// No display adapter is known yet: nothing is shown, and nothing waits.
void show_image() {}
void end_show() {}
