// Pieces of the text that the presenters send to the terminal.
#pragma once
#include <string>

inline void put_number(std::string* out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out->push_back(digits[--n]);
}

// The cursor to a cell, both counted from 1.
inline void put_cursor(std::string* out, unsigned row, unsigned column) {
    out->append("\x1b[");
    put_number(out, row);
    out->push_back(';');
    put_number(out, column);
    out->push_back('H');
}
