#include "host/display/display_choice.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

static const char* const CARDS[] = {"ega", "cga", "hercules", "none"};
static const char* from_command_line = nullptr;

static const char* known_card(const char* name) {
    if (!name) return nullptr;
    for (const char* card : CARDS)
        if (strcasecmp(name, card) == 0) return card; // --display=EGA too
    return nullptr;
}

int display_choice_set(const char* card) {
    const char* known = known_card(card);
    if (known) from_command_line = known;
    return known ? 1 : 0;
}

const char* display_choice() {
    if (from_command_line) return from_command_line;
    return known_card(std::getenv("QUILLET_DISPLAY"));
}
