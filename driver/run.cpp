#include "driver/run.h"

#include <cstring>

#include "driver/convert.h"
#include "driver/dialogue.h"
#include "driver/kinds.h"
#include "driver/paths.h"
#include "driver/wait_key.h"
#include "host/console.h"

// Tells the kind of one side; prints why a name cannot be used. 1 when it can.
static int check_name(const char* name, size_t limit, FileKind* kind, const char** extension,
                      bool* unknown) {
    if (std::strlen(name) > limit) {
        con_printf("\n%s name too long", name);
        return 0;
    }
    *kind = kind_of_name(name, extension);
    if (*kind == KIND_NONE) {
        con_printf("\n%s unknown kind", name);
        *unknown = true;
        return 0;
    }
    return 1;
}

int quillet_run(int argc, const char* const* argv) {
    static char answer_source[ANSWER_BUFFER];
    static char answer_target[ANSWER_BUFFER];
    RunSides run{};
    size_t limit = PATTERN_MAX;
    if (argc == 2 || argc == 3) {
        run.source_pattern = argv[1];
        run.target_pattern = argc == 3 ? argv[2] : nullptr;
    } else {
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
    int usable =
        check_name(run.source_pattern, limit, &run.source_kind, &run.source_extension, &unknown);
    if (run.target_pattern) {
        usable &= check_name(run.target_pattern, limit, &run.target_kind, &run.target_extension,
                             &unknown);
    } else {
        run.target_kind = KIND_SCREEN;
    }
    if (!usable) {
        if (unknown) {
            con_printf("\nfile name must end in one of");
            for (const KindEntry& e : KIND_TABLE) con_printf(" %s", e.extension);
        }
        con_printf("\n"); // the shell's prompt starts on a line of its own
        wait_key(5);
        return 1;
    }

    int all_good = convert_all(run);
    con_printf("\n");
    wait_key(3);
    return all_good ? 0 : 1;
}
