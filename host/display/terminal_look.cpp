#include "host/display/terminal_look.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/display/cards.h"
#include "host/terminal/terminal.h"

static bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Terminal descriptions name their monochrome variants with -m or -mono (linux-m, xterm-mono,
// screen-mono): those announce no colour even in a colour family.
static bool monochrome_variant(const char* term) {
    for (const char* at = std::strchr(term, '-'); at; at = std::strchr(at + 1, '-'))
        if (std::strcmp(at, "-m") == 0 || starts_with(at, "-m-") || starts_with(at, "-mono"))
            return true;
    return false;
}

static bool announces_colour(const char* term, const char* colorterm) {
    if (colorterm && *colorterm) return true;
    if (monochrome_variant(term)) return false;
    if (std::strstr(term, "color") || std::strstr(term, "direct") || std::strstr(term, "256"))
        return true;
    static const char* const COLOUR_FAMILIES[] = {
        "xterm", "screen",  "tmux",    "rxvt",  "linux", "kitty", "alacritty",
        "foot",  "wezterm", "konsole", "gnome", "vte",   "putty", "st-"};
    for (const char* family : COLOUR_FAMILIES)
        if (starts_with(term, family)) return true;
    return false;
}

TerminalLook terminal_look_of(int is_terminal, const char* term, const char* colorterm,
                              const char* no_color) {
    TerminalLook look{};
    if (!is_terminal || !term || !*term || std::strcmp(term, "dumb") == 0) return look;
    look.drawable = 1;
    // NO_COLOR counts when it holds anything at all.
    look.colour = announces_colour(term, colorterm) && !(no_color && *no_color);
    look.truecolour = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                    std::strcmp(colorterm, "24bit") == 0);
    return look;
}

TerminalLook terminal_look() {
    // From the background nothing is shown: a show would stop the run for the terminal.
    int shown = isatty(STDOUT_FILENO) && !term_in_background();
    return terminal_look_of(shown, std::getenv("TERM"), std::getenv("COLORTERM"),
                            std::getenv("NO_COLOR"));
}

HostCard card_for_look(const char* choice, TerminalLook look) {
    if (!look.drawable) return HOST_CARD_NONE; // nothing could be seen, and nothing should wait
    if (choice) {
        const CardRow* row = card_named(choice);
        return row ? row->host : HOST_CARD_NONE;
    }
    return look.colour ? HOST_CARD_EGA : HOST_CARD_HERCULES;
}
