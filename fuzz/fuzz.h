// fuzz.h -- what the fuzz harnesses share.
//
// Every harness drives the real package in one real interpreter with Tk: the
// first call of vlxFuzzInit creates the interpreter under the X server of
// $DISPLAY, initialises the package as loading it would, and makes the
// widgets the inputs work on. An input is always data: the harnesses turn
// its bytes into Tcl words and pass them as whole argument words to
// Tcl_EvalObjv, never as a script. After every input vlxFuzzFinish deletes
// every item, checks that the widget's tables are empty and consistent and
// that every resource counter is back at its baseline, and aborts the
// process (a crash to libFuzzer) when anything is off.

#ifndef VLXFUZZ_H
#define VLXFUZZ_H

#include <stddef.h>
#include <stdint.h>

#include "vlxInt.h"

// The names of the widgets the harnesses use: FUZZ_WIDGET draws with OpenGL
// only (saveunder "none"); FUZZ_PIXMAP_WIDGET was made with saveunder "all"
// from the option database, so its overlays go into a pixmap.
#define FUZZ_WIDGET ".t.w"
#define FUZZ_PIXMAP_WIDGET ".t.p"

// The width and height of both widgets, in pixels.
enum { FUZZ_WIDTH = 80, FUZZ_HEIGHT = 60 };

// The entries per block of both widgets' draw queues (a real widget's
// blocks hold tens of millions), and the most words a call takes.
enum { FUZZ_CALLBACK_BLOCK = 64, FUZZ_MAX_CALL_WORDS = 65536 };

// Creates the interpreter, Tk, the package and the widgets once; later calls
// do nothing. Takes the baseline of the resource counters after a warm-up
// that has made every long-lived block (option tables, the draw-callback
// array). Exits the process when the set-up fails.
void vlxFuzzInit(const char *zArgv0);

Tcl_Interp *vlxFuzzInterp(void);

// The record of the widget named zPath (FUZZ_WIDGET or FUZZ_PIXMAP_WIDGET).
VlxWidget *vlxFuzzWidget(const char *zPath);

// A new Tcl string object holding the nByte bytes at a. NUL bytes become
// Tcl's two-byte form of the NUL character, as in any string a script can
// make; all other bytes are kept.
Tcl_Obj *vlxFuzzString(const uint8_t *a, size_t nByte);

// Splits the nByte bytes at a at each newline into at most nMax words,
// stored with one reference each in apWord (release with vlxFuzzRelease).
// Returns the number of words; an empty input gives one empty word.
int vlxFuzzSplit(const uint8_t *a, size_t nByte, Tcl_Obj **apWord, int nMax);
void vlxFuzzRelease(int nWord, Tcl_Obj **apWord);

// The tallest font, in pixels, that inputs may ask for.
enum { FUZZ_MAX_FONT_HEIGHT = 1000 };

// Replaces, among the nWord words of apWord, every value that follows a
// -font option word (or an abbreviation of it) and names a font taller than
// FUZZ_MAX_FONT_HEIGHT pixels by "Helvetica". Glyphs that large are more
// than the X server takes in one request; the X error that follows ends any
// Tk program (a label as well), so such inputs test the window system, not
// the package, and cost seconds each.
void vlxFuzzTameFonts(int nWord, Tcl_Obj **apWord);

// Runs one command given as words: zCommand and zSub (either may be null,
// then left out), followed by the nWord words of apWord (words beyond
// FUZZ_MAX_CALL_WORDS in all are dropped). Returns the Tcl status; the
// result stays in the interpreter.
int vlxFuzzCall(const char *zCommand, const char *zSub, int nWord,
                Tcl_Obj *const apWord[]);

// Calls the procedure of the command named by apWord[0] with the nWord
// words directly, as Tcl_EvalObjv would but without Tcl's error trace: on
// an error Tcl_EvalObjv makes the string of the whole command for
// errorInfo, and for the commands that repetition words make (a list named
// hundreds of times) that string passes Tcl's limit for one value, at which
// Tcl panics. Returns the command's status; the result stays in the
// interpreter.
int vlxFuzzInvoke(int nWord, Tcl_Obj *const apWord[]);

// Runs a fixed script of the harness itself (never input). Aborts when it
// fails and mustSucceed is set. Returns the Tcl status.
int vlxFuzzScript(const char *zScript, int mustSucceed);

// The identifier that the last successful create left in the result.
int vlxFuzzResultId(void);

// Puts the widgets' options back to the harness's defaults and lets both
// redraw at their own size.
void vlxFuzzResetWidgets(void);

// Aborts when the scene's tables disagree with each other (VlxSceneCheck),
// an item is left with a pending configuration or the widget in the middle
// of drawing.
void vlxFuzzCheckTables(VlxWidget *pWidget);

// Deletes every item of both widgets, checks the tables and the resource
// counters, and readies the widgets for the next input (identifiers start at
// 0 again, the result is cleared).
void vlxFuzzFinish(void);

// Prints the message and aborts; libFuzzer reports it as a crash.
[[noreturn]] void vlxFuzzFail(const char *zWhat, const char *zDetail);

#endif // VLXFUZZ_H
