// The display cards a run can be given, one row a card: the name a user gives it
// (`--display=CARD`, QUILLET_DISPLAY), the host's card, and the card of the virtual PC that
// stands for it. A new card is a new row here (and its hardware in pc/).
#pragma once
#include <cstddef>
#include <cstdint>

// The host's cards: what the terminal shows.
enum HostCard : uint8_t { HOST_CARD_NONE, HOST_CARD_CGA, HOST_CARD_HERCULES, HOST_CARD_EGA };
// The virtual PC's cards (pc/pc.h): a VGA answers the EGA's query; the text-only monochrome card
// shows no picture.
enum PcCard : uint8_t { PC_CARD_MONO_TEXT, PC_CARD_CGA, PC_CARD_HERCULES, PC_CARD_VGA };

struct CardRow {
    const char* name; // as a user gives it
    HostCard host;
    PcCard pc;
};

extern const CardRow CARD_TABLE[];
extern const size_t CARD_COUNT;

// The row of the card a user names, or null when the name is no card's (null too): the one
// place where a card's name is matched.
const CardRow* card_named(const char* name);
// The row of a host card.
const CardRow& card_row(HostCard card);
