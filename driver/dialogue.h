// The help text and the two questions, for a run started without the usual arguments.
#pragma once
#include <cstddef>

constexpr size_t ANSWER_BUFFER = 4096; // room to hold, and then refuse, an overlong answer

enum DialogueResult {
    DIALOGUE_ENDED,   // input ended at a question
    DIALOGUE_NOTHING, // the first answer was empty: nothing to do
    DIALOGUE_SHOW,    // a source only
    DIALOGUE_CONVERT, // a source and a target
};

void print_help_text();
DialogueResult run_dialogue(char* source, char* target); // each ANSWER_BUFFER bytes
