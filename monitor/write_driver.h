// WritePort: the job header on a document's first write, and the driver that
// hands each write to the interpreter (with the page loop and its prompt) or
// to the port unchanged.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The job header's codes. "s," asks for translation; "c0" and "c1" for the
// controller, whose command line gets " /IR0" or " /IR1".
enum HeaderCode : int32_t {
    kNoHeader = 0,                     // the document goes to the port as it came
    kHeaderController = 1,             // "c0"
    kHeaderControllerIr = 2,           // "c1"
    kHeaderTranslate = 3,              // "s,"
    kHeaderTranslateController = 4,    // "s,c0"
    kHeaderTranslateControllerIr = 5,  // "s,c1"
};
inline bool HeaderTranslates(int32_t code) {
    return code >= kHeaderTranslate && code <= kHeaderTranslateControllerIr;
}
inline bool HeaderLaunchesController(int32_t code) {
    return code == kHeaderController || code == kHeaderControllerIr ||
           code == kHeaderTranslateController || code == kHeaderTranslateControllerIr;
}
inline bool HeaderAsksIr(int32_t code) {
    return code == kHeaderControllerIr || code == kHeaderTranslateControllerIr;
}

struct HeaderMatch {
    int32_t code;      // a HeaderCode
    int32_t consumed;  // 0, 2 or 4
};

// Applies the header table at offset 0: "s,c1", "s,c0", "s,", "c1", "c0", in
// that order, each only when the data holds all its bytes; else kNoHeader.
HeaderMatch MatchJobHeader(const uint8_t* data, uint32_t length);

// WritePort: ERROR_INVALID_PARAMETER, with nothing changed, for a bad handle
// or a port with no document in progress. A translated write reports the
// whole length (header included) as written and succeeds, whatever happened
// inside; an untranslated write reports what WritePassThrough reports.
// Blocks while the controller runs and while a prompt waits for its answer.
// Once no byte of a translated document can reach the port (output stopped by
// a Cancel or the controller's answer, or state.job.document.outputAborted set), the
// rest of the document is not read at all; after an abort no page follows
// the one being written: no prompt, no pass-through of the rest, no further
// page number.
BOOL WINAPI WritePort(HANDLE port, LPBYTE data, DWORD length, LPDWORD written);

// The end of a translated document: reads the carried bytes as final data,
// writing (unasked) every page ended there and beginning the next, then
// writes the last page and releases the translation state. When no byte can
// reach the port, nothing is read or written: everything held is released.
void FinishTranslatedJob();

// Ends the translation without reading what the reader saved at the last page
// end: the carry that holds those bytes goes with the page. For a document
// that ends without being finished (ClosePort in the middle of it).
void ReleaseTranslationAndRest();
