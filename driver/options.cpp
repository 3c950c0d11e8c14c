/*
 * Turns the command line into settings and names. take_options walks the arguments once, option_of
 * looks each one up in OPTIONS, and the function of the row found acts at once, except for --help
 * and --version, which wait for the end of the walk. Colour, display and flush choices are handed
 * to other modules as they are met, while --no-clobber travels through a file-level flag into
 * Names. An act function returns OPTIONS_GO_ON or the exit status that ends the run.
 */
#include "driver/options.h"

#include <cstring>

#include "driver/kinds.h"
#include "formats/colour_options.h"
#include "host/display/display_choice.h"
#include "host/files/file.h"
#include "host/terminal/console.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION comes from the build: the project's version"
#endif

// The unnamed parameter is there only to fit Option::act. The 0 returned becomes the exit status.
static int print_usage(const char*) {
    con_printf("Usage: quillet SOURCE TARGET  convert each picture SOURCE names to TARGET\n"
               "       quillet SOURCE         only show the pictures\n"
               "       quillet                ask for the two names\n"
               "\n"
               "The kind of a name comes from its end, in any case:\n"
               "  .pcx        PCX picture, written of 1 bit per pixel in 1 to 4 planes;\n"
               "              read also of 2, 4, 8 and 24 bits, brought to 16 colours\n"
               "  .bmp        Windows bitmap, written of 1 or 4 bits per pixel; read also\n"
               "              of 8, 16, 24 and 32 bits, brought to 16 colours\n"
               "  .png .cng   New Print Shop graphic, written with a 16-byte name file ending\n"
               "              in .pnm; a .png source that is a Portable Network Graphics\n"
               "              picture is read as one\n"
               "  .gif .jpg .jpeg .webp\n"
               "              GIF, JPEG and WebP pictures, read only\n"
               "Pictures of more colours are brought to 16, transparency laid over white.\n"
               "In SOURCE, * matches any run of characters and ? any one; in TARGET, the\n"
               "text before a * starts each new name. Quote the patterns, so that Quillet\n"
               "matches them itself and the shell does not: quillet '*.PCX' '*.BMP'\n"
               "\n"
               "Options:\n"
               "  --display=CARD  show the pictures as CARD does: ega, cga, hercules or none\n"
               "  --mono          bring pictures of more colours to black and white\n"
               "  --dither        bring them there by error diffusion, not the nearest colour\n"
               "  -n, --no-clobber\n"
               "                  never replace a target that exists\n"
               "  --sync          put each target on the disk before it replaces the old file\n"
               "  -h, --help      print this text and end\n"
               "  -V, --version   print the version and end\n"
               "\n"
               "Environment:\n"
               "  QUILLET_DISPLAY  the card, as --display gives it (ega, cga, hercules, none)\n"
               "  TERM, COLORTERM, NO_COLOR\n"
               "                   whether and in how many colours the terminal shows them\n"
               "\n"
               "More in quillet(1).\n");
    return 0;
}

static int print_version(const char*) {
    con_printf("quillet %s\n", QUILLET_VERSION);
    return 0;
}

// Changes one field of the current options and sets them all back, so that --mono and --dither can
// be given together, in either order.
static int choose_mono(const char*) {
    ColourOptions o = colour_options();
    o.mono = true;
    colour_options_set(o);
    return OPTIONS_GO_ON;
}

static int choose_dither(const char*) {
    ColourOptions o = colour_options();
    o.dither = true;
    colour_options_set(o);
    return OPTIONS_GO_ON;
}

static int sync_targets(const char*) {
    file_flush_all_targets(1);
    return OPTIONS_GO_ON;
}

// `card` is not null here, since take_options refuses a missing value before it calls. The 2 ends
// the run as an unknown option does.
static int choose_display(const char* card) {
    if (display_choice_set(card)) return OPTIONS_GO_ON;
    con_error_line("unknown display %s (try quillet --help)", card);
    return 2;
}

// An act function sees only its value and not the Names being filled, so the choice is kept here
// until take_options copies it.
static bool no_clobber = false;

static int keep_targets(const char*) {
    no_clobber = true;
    return OPTIONS_GO_ON;
}

struct Option {
    const char* name;       // "--help"; a name that ends in '=' takes the rest as its value, or
                            // the next argument when given without '='
    const char* short_name; // "-h", or null
    // Gets null in a row whose name does not end in '='.
    int (*act)(const char* value);
    bool ends_run; // acted on only once every option is known good: --help, --version
};

static const Option OPTIONS[] = {
    {"--help", "-h", print_usage, true},
    {"--version", "-V", print_version, true},
    {"--display=", nullptr, choose_display, false},
    {"--mono", nullptr, choose_mono, false},
    {"--dither", nullptr, choose_dither, false},
    {"--no-clobber", "-n", keep_targets, false},
    {"--sync", nullptr, sync_targets, false},
};

// The option that `arg` is, with its value; null when it is none. An option that takes a value,
// given without '=', takes the next argument (*next_used); with none, *value is null.
static const Option* option_of(const char* arg, const char* next, const char** value,
                               bool* next_used) {
    *next_used = false;
    for (const Option& o : OPTIONS) {
        size_t n = std::strlen(o.name);
        // Reads the last character, so a name in the table must not be empty.
        bool takes_value = o.name[n - 1] == '=';
        *value = takes_value ? arg + n : nullptr;
        // With a value, only the part up to '=' has to match: for "--display=cga" n is 10 and the
        // value starts at "cga". "--display=" alone gives an empty value, which is not the same as
        // a missing one.
        if (takes_value ? std::strncmp(arg, o.name, n) == 0 : std::strcmp(arg, o.name) == 0)
            return &o;
        // The form without '=': for "--display" the first 9 characters match and arg[9] is the
        // terminator. The comparison stands first so that arg[n - 1] is read only when the
        // argument reaches that far.
        if (takes_value && std::strncmp(arg, o.name, n - 1) == 0 && arg[n - 1] == '\0') {
            *value = next;
            *next_used = next != nullptr;
            return &o;
        }
        // Short names are matched whole, so "-nh" is not taken as -n and -h together.
        if (o.short_name && std::strcmp(arg, o.short_name) == 0) return &o;
    }
    return nullptr;
}

// An argument that begins with '-' and is no option: unknown, unless it is a name of a known
// kind ("-A.PCX") or the '-' alone.
static bool unknown_option(const char* arg) {
    // Two dashes are refused even before a known ending: "--A.PCX" can be a name only after "--".
    // The bare "--" would be refused here too, which is why take_options tests for it first.
    if (std::strncmp(arg, "--", 2) == 0) return true;
    return arg[0] == '-' && arg[1] && !kind_of_name(arg);
}

int take_options(int argc, const char* const* argv, Names* names) {
    *names = Names{0, nullptr, nullptr, false};
    // Static, so a choice from an earlier call would otherwise remain.
    no_clobber = false;
    const Option* last_word = nullptr; // --help or --version, once every option is known good
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value;
        bool next_used;
        // After "--" option_of is not called, and `value` and `next_used` stay unset; they may be
        // read only where `o` is not null.
        const Option* o =
            options_end ? nullptr
                        : option_of(arg, i + 1 < argc ? argv[i + 1] : nullptr, &value, &next_used);
        // The first of these wins: "-V --help" prints the version. The walk still goes on, so
        // "--help" followed by an unknown option ends with 2 and prints no help.
        if (o && o->ends_run) {
            if (!last_word) last_word = o;
        } else if (o) {
            bool takes_value = o->name[std::strlen(o->name) - 1] == '=';
            // Null only when "--display" is the last argument.
            if (takes_value && !value) {
                con_error_line("%s needs a card (try quillet --help)", arg);
                return 2;
            }
            // Steps over the value so that it is not gathered as a name. It is taken whatever it
            // looks like: in "--display --mono" the card is "--mono".
            if (next_used) ++i;
            int status = o->act(value);
            if (status != OPTIONS_GO_ON) return status;
        } else if (!options_end && std::strcmp(arg, "--") == 0) {
            options_end = true; // every later argument is a name
        } else if (!options_end && unknown_option(arg)) {
            con_error_line("unknown option %s (try quillet --help)", arg);
            return 2;
        } else {
            // Both tests look at the count before this name is added, so one name fills one field.
            // Names after the second are only counted, which lets quillet_run tell that too many
            // were given.
            if (names->count == 0) names->first = arg;
            if (names->count == 1) names->second = arg;
            ++names->count;
        }
    }
    // Copied after the walk, because --no-clobber may also stand behind the names.
    names->no_clobber = no_clobber;
    if (last_word) return last_word->act(nullptr);
    return OPTIONS_GO_ON;
}
