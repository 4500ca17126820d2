// The page cycle: one write, or the end of a document, read page by page.
// State: what InterpretCommands, InterpretFinalData, ReleaseTranslation and
// InitTranslation change (state.interp, state.reader, state.output,
// state.store), and whatever the caller's page actions change.
//
// The interpreter stops at a page end ("TT0") with the rest of the write
// waiting behind its end-of-carry stop. The cycle then writes the page, releases
// its translation state, sets up the next page (InitTranslation with firstOfJob
// false, which hands that rest to the reader) and calls the interpreter again
// with the same write, which now reads only the rest; and so on until the write
// is used up. The end of the document reads the carried bytes as final data in
// the same way, then writes the last page and releases the translation.
//
// What a page means to the caller comes as the members of `Pages`, a record of
// the caller's own, called directly (no function table, nothing virtual):
//   void WritePage();  the finished page goes out (EmitPage, or a record of it)
//                      while its translation state is still held;
//   void PageBegun();  the next page has its fresh state, before a byte of it is
//                      read (the write driver asks whether to go on here);
//   bool MayGoOn();    false once nothing more of the document may be read; asked
//                      before the first call of the interpreter, at every page
//                      end, after WritePage, after PageBegun, and before the
//                      document's last page is written.
// samePoint and sameBlock are the job's tolerances, given to every later page's
// InitTranslation as to the first page's.
//
// Precondition of both: the current page is set up (the job's InitTranslation,
// or the cycle's own at the last page end, returned 0).
//
// After Stopped or NoNextPage the translation is the caller's to release:
// ReleaseTranslation frees all of it once the next page was set up or its
// set-up failed; a page end's rest still held in pageCarry keeps the carry
// until the reader lets go of it (the write driver's ReleaseTranslationAndRest).
#pragma once

#include <cstdint>

#include "common/result_codes.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

// How a turn of the cycle ended. The document's end (DocumentDone, or Refused
// from CycleThroughDocumentEnd) leaves the translation released; every other
// end leaves it held as it stands.
enum class PageCycleEnd : int32_t {
    WriteRead,      // every byte of the write was read (DataUsed)
    WriteDeferred,  // "TT1": the rest of the write is read ahead of the next one
    Refused,        // StoreRefused: the rest of the write, or of the final data, is
                    // dropped; the page goes on (at the document's end it is still
                    // written and the translation released)
    DocumentDone,   // the document's last page is written and the translation released
    Stopped,        // MayGoOn() said no: nothing more was read or written. The page
                    // that the interpreter ended may still hold the rest of the write
                    // (pageCarry), unless the next page was already set up
    NoNextPage,     // the next page's InitTranslation failed: the page before was
                    // written and released; what InitTranslation leaves on failure
                    // stays (the reader's pendingStart and pendingLength give the
                    // rest saved at the page end, in the carry)
};

namespace page_cycle_detail {

// One page end: the page goes out and the next begins. False, with `end` set,
// when the cycle stops here.
template <typename Pages>
bool TurnPage(Pages& pages, int32_t samePoint, int32_t sameBlock, PageCycleEnd& end) {
    end = PageCycleEnd::Stopped;
    if (!pages.MayGoOn()) return false;
    pages.WritePage();
    if (!pages.MayGoOn()) return false;
    ReleaseTranslation();
    if (InitTranslation(samePoint, sameBlock, false) != 0) {
        end = PageCycleEnd::NoNextPage;
        return false;
    }
    pages.PageBegun();
    return pages.MayGoOn();
}

}  // namespace page_cycle_detail

// Reads one write (length bytes at data) through every page end it holds.
// Returns WriteRead, WriteDeferred or Refused for the interpreter's last answer,
// or Stopped or NoNextPage as above; WritePage has been called once for every
// page that the write ended and that went out.
template <typename Pages>
PageCycleEnd CycleThroughWrite(Pages& pages, int32_t samePoint, int32_t sameBlock,
                               const uint8_t* data, int32_t length) {
    if (!pages.MayGoOn()) return PageCycleEnd::Stopped;
    InterpretResult r = InterpretCommands(data, length);
    while (r == PageEnd) {
        PageCycleEnd end;
        if (!page_cycle_detail::TurnPage(pages, samePoint, sameBlock, end)) return end;
        r = InterpretCommands(data, length);
    }
    if (r == StoreRefused) return PageCycleEnd::Refused;
    return r == WriteDeferred ? PageCycleEnd::WriteDeferred : PageCycleEnd::WriteRead;
}

// The end of the document: reads the carried bytes as final data through every
// page end among them, then writes the last page and releases the translation.
// Returns DocumentDone, or Refused when the final data lost a shape (the last
// page is written and the translation released all the same), or Stopped or
// NoNextPage as above, with the translation held.
template <typename Pages>
PageCycleEnd CycleThroughDocumentEnd(Pages& pages, int32_t samePoint, int32_t sameBlock) {
    if (!pages.MayGoOn()) return PageCycleEnd::Stopped;
    InterpretResult r = InterpretFinalData();
    while (r == PageEnd) {
        PageCycleEnd end;
        if (!page_cycle_detail::TurnPage(pages, samePoint, sameBlock, end)) return end;
        r = InterpretFinalData();
    }
    if (!pages.MayGoOn()) return PageCycleEnd::Stopped;
    pages.WritePage();
    ReleaseTranslation();
    return r == StoreRefused ? PageCycleEnd::Refused : PageCycleEnd::DocumentDone;
}
