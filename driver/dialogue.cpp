/*
 * Prints the help, asks for a source and then for a target, and turns the two answers into a
 * DialogueResult. The answers stay in the caller's buffers exactly as typed. Their length, kind
 * and wildcards are checked later, by quillet_run.
 */
#include "driver/dialogue.h"

#include <cstring>

#include "host/terminal/console.h"
#include "host/terminal/keyboard.h"

static const char SUPPORT_TELEPHONE[] = "(503) 555-0142";

void print_help_text() {
    con_printf("\nWelcome to Quillet, the art conversion utility from Vantrel.");
    con_printf("\nThis utility converts .PCX files to either Windows Bitmap (.BMP)");
    con_printf("\nor New Print Shop (.PNG) files.");
    con_printf("\n");
    con_printf("\nIf you have questions, and are a registered Tessary user,");
    con_printf("\ncall Vantrel Technical Support at %s 9AM - 5 PM,", SUPPORT_TELEPHONE);
    con_printf("\nPacific Standard Time.");
    con_printf("\n");
    con_printf("\n");
    con_printf("\nTO CONVERT A SINGLE FILE:");
    con_printf("\nType <filename>.PCX then press Enter");
    con_printf("\nFor example: BUNNY.PCX");
    con_printf("\n");
    con_printf("\nTO CONVERT ALL THE FILES IN A TESSARY DIRECTORY:");
    con_printf("\nType *.PCX then press Enter");
    con_printf("\n");
    con_printf("\nIf you don't want to convert any files now, just press Enter");
    con_printf("\n");
}

DialogueResult run_dialogue(char* source, char* target) {
    print_help_text();
    size_t length;
    // End of input is kept apart from an empty answer, because quillet_run ends with status 1 for
    // the first and 0 for the second.
    if (!con_read_line(source, ANSWER_BUFFER, &length)) return DIALOGUE_ENDED;
    if (length == 0) return DIALOGUE_NOTHING;
    // A '*' changes only the wording of the question; the answer is read the same way.
    if (std::strchr(source, '*')) {
        con_printf("\nNow type * for the file name (or a new name) and new file type");
        con_printf("\n(either .PNG or .BMP). For example: *.BMP");
    } else {
        con_printf("\nNow type the file name (or a new name) and new file type");
        con_printf("\n(either .PNG or .BMP). For example: BUNNY.BMP");
    }
    con_printf("\n");
    if (!con_read_line(target, ANSWER_BUFFER, &length)) return DIALOGUE_ENDED;
    // An empty target is a choice and no error: the pictures are then only shown.
    return length == 0 ? DIALOGUE_SHOW : DIALOGUE_CONVERT;
}
