// Showing each picture while it converts.
#pragma once

void show_image(); // puts the store's picture on the screen and returns while it stays there
void end_show();   // waits out the rest of the show; may end the run (Ctrl-C) with status 1
