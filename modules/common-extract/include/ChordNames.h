#pragma once

// Chord names: transposition by semitones and Italian note names.
// A chord name is a zero-terminated text: root, optional suffix, optional "/" and bass note.
// The buffer handed in must hold at least CHORD_NAME_BUFFER bytes: transposing and
// translating may lengthen the name, which is then cut to fit.

inline constexpr int CHORD_NAME_BUFFER = 25;

// Transposes the note at the start of text in place by amount semitones.
char *lookup(char *text, int amount);
// Transposes root and bass by amount; translates to Italian names when keepEnglish is 0.
void transposeChord(char *chord, int amount, int keepEnglish);
// Translates the note letters of root and bass to Italian names; cuts to 9 characters.
void changeChordIntoITA(char *chord);
