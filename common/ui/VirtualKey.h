// The Windows virtual key number of a Qt key event, for the rules of the
// forms written in those numbers (8 Backspace, 13 Enter, 40 Down arrow, 65
// to 90 the letters, 96 to 105 the keypad's digits, 112 and up the function
// keys, 173 to 179 the media keys, 186 and up punctuation). A letter of any
// alphabet counts as a letter key; 0 for a key with no number.
#pragma once

class QKeyEvent;

int VirtualKeyOf(const QKeyEvent& e);
