/*
 * Remembers the command line's card and looks at the environment only when there is none.
 */
#include "host/display/display_choice.h"

#include <cstdlib>

#include "host/display/cards.h"

static const CardRow* from_command_line = nullptr;

int display_choice_set(const char* card) {
    const CardRow* known = card_named(card);
    // An unknown name leaves an earlier choice standing.
    if (known) from_command_line = known;
    return known ? 1 : 0;
}

const char* display_choice() {
    const CardRow* chosen = from_command_line;
    if (!chosen) chosen = card_named(std::getenv("QUILLET_DISPLAY"));
    return chosen ? chosen->name : nullptr;
}
