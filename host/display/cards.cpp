/*
 * Finds rows of one fixed table, by a user's name for a card or by host card; the rows returned
 * stay valid for the whole run.
 */
#include "host/display/cards.h"

#include <strings.h>

// The "none" row must stay last: card_row falls back on it.
const CardRow CARD_TABLE[] = {
    {"ega", HOST_CARD_EGA, PC_CARD_VGA},
    {"cga", HOST_CARD_CGA, PC_CARD_CGA},
    {"hercules", HOST_CARD_HERCULES, PC_CARD_HERCULES},
    {"none", HOST_CARD_NONE, PC_CARD_MONO_TEXT},
};
const size_t CARD_COUNT = sizeof CARD_TABLE / sizeof CARD_TABLE[0];

const CardRow* card_named(const char* name) {
    if (!name) return nullptr;
    for (const CardRow& row : CARD_TABLE)
        if (strcasecmp(name, row.name) == 0) return &row; // --display=EGA too
    return nullptr;
}

const CardRow& card_row(HostCard card) {
    for (const CardRow& row : CARD_TABLE)
        if (row.host == card) return row;
    return CARD_TABLE[CARD_COUNT - 1]; // every host card has its row; none is the last
}
