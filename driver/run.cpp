#include "driver/run.h"

#include <cstring>

#include "driver/convert.h"
#include "driver/dialogue.h"
#include "driver/kinds.h"
#include "driver/options.h"
#include "driver/paths.h"
#include "driver/wait_key.h"
#include "host/terminal/console.h"
#include "host/terminal/terminal.h"

// Tells the kind of one side; prints why a name cannot be used. 1 when it can.
static int check_name(const char* name, size_t limit, const KindEntry** kind, bool* unknown) {
    if (std::strlen(name) > limit) {
        con_printf("\n%s name too long", name);
        return 0;
    }
    *kind = kind_of_name(name);
    if (!*kind) {
        con_printf("\n%s unknown kind", name);
        *unknown = true;
        return 0;
    }
    return 1;
}

// Refuses a pattern whose wildcards stand where they cannot work, with the reason; 1 when none do.
static int check_pattern(const char* pattern, const char* (*fault)(const char*), const char* side) {
    const char* why = fault(pattern);
    if (why) con_printf("\n%s could not be %s: %s", pattern, side, why);
    return why ? 0 : 1;
}

// The last lines stay a few seconds, or until a key, where someone can be reading them: on a
// terminal, in its foreground. Output to a file or a pipe ends the run at once.
static void final_wait(unsigned seconds) {
    if (con_is_terminal() && !term_in_background()) wait_key(seconds);
}

int quillet_run(int argc, const char* const* argv) {
    static char answer_source[ANSWER_BUFFER];
    static char answer_target[ANSWER_BUFFER];
    Names names;
    int status = take_options(argc, argv, &names);
    if (status != OPTIONS_GO_ON) return status;

    RunSides run{};
    run.no_clobber = names.no_clobber;
    size_t limit = PATTERN_MAX;
    if (names.count == 1 || names.count == 2) {
        run.source_pattern = names.first;
        run.target_pattern = names.second;
    } else {
        // Most often a shell that expanded a pattern itself.
        if (names.count > 2)
            con_error_line("%d names given; quote patterns such as '*.PCX' so that Quillet "
                           "matches them itself",
                           names.count);
        switch (run_dialogue(answer_source, answer_target)) {
        case DIALOGUE_ENDED:
            return 1;
        case DIALOGUE_NOTHING:
            return 0;
        case DIALOGUE_SHOW:
            run.source_pattern = answer_source;
            break;
        case DIALOGUE_CONVERT:
            run.source_pattern = answer_source;
            run.target_pattern = answer_target;
            break;
        }
        limit = ANSWER_MAX;
    }

    bool unknown = false;
    int usable = check_name(run.source_pattern, limit, &run.source, &unknown);
    if (run.target_pattern) usable &= check_name(run.target_pattern, limit, &run.target, &unknown);
    if (run.target && !run.target->write) {
        con_printf("\n%s Quillet reads %s pictures but writes", run.target_pattern,
                   run.target->extension);
        for (size_t i = 0; i < KIND_COUNT; ++i)
            if (KIND_TABLE[i].write) con_printf(" %s", KIND_TABLE[i].extension);
        usable = 0;
    }
    usable &= check_pattern(run.source_pattern, source_pattern_fault, "read");
    if (run.target_pattern)
        usable &= check_pattern(run.target_pattern, target_pattern_fault, "written");
    if (!usable) {
        if (unknown) {
            con_printf("\nfile name must end in one of");
            for (size_t i = 0; i < KIND_COUNT; ++i) con_printf(" %s", KIND_TABLE[i].extension);
        }
        con_printf("\n"); // the shell's prompt starts on a line of its own
        final_wait(5);
        return 1;
    }

    int all_good = convert_all(run);
    con_printf("\n");
    if (convert_showed_pictures()) final_wait(3); // nothing was shown: nothing to look at
    return all_good ? 0 : 1;
}
