// What the tests of deep pictures share: the colour rule worked out here, apart from the
// program's, and the store compared with a picture's colours brought down by it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Colour = std::array<uint8_t, 3>;

// The nearest of default_palette by squared distance in R, G and B, the lower index on a tie.
uint8_t rule_index(const Colour& c);

// The colour of pixel (x, y) of the picture the store should show; none for a pixel that is not
// to be compared.
using ColourAt = std::function<std::optional<Colour>(uint32_t x, uint32_t y)>;

// How the store holds a picture of these colours: every compared pixel the rule's index, in 4
// planes with default_palette, or in one plane, black 0 and white 1, when every pixel of the
// picture comes out black or white. "" when it does; else what differs first. `compared` (when
// given) counts the pixels compared.
std::string store_differs(uint32_t width, uint32_t height, const ColourAt& colour,
                          uint32_t* compared = nullptr);

// The store's colour index of pixel (x, y) as default_palette numbers it: a one-plane picture's 1
// is white, 15.
uint8_t store_colour_index(uint16_t x, uint16_t y);
