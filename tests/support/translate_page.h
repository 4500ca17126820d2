// Test-level translation: a page (or several) of command text in, the exact
// bytes that reach the port out, through the engine's own interpreter, store,
// ordering and emission, with FlushOutput replaced by the recording stand-in.
// Link cutmon_test_translate_page and cutmon_test_recording_flush in front of
// cutmon_engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PageSettings {
    int32_t sortMode = 1;
    int32_t samePoint = 1;
    int32_t sameBlock = 6;
    int32_t failFlush = 0;  // the n-th FlushOutput call (1-based) fails; 0: none
};

struct TranslatedPage {
    std::string bytes;                  // every byte that reached the port, in order
    std::vector<int32_t> flushLengths;  // the length of every FlushOutput call
    std::vector<int32_t> emitResults;   // EmitPage's result for every page written
};

// Starts from a fresh state and translates the text as one write of a
// translated job (InitTranslation(samePoint, sameBlock, true)) through the page
// cycle (translate/page_cycle.h) with every prompt answered OK: every page that
// a "TT0" ends is written out with EmitPage and the next one begun, the end of
// the document reads what the carry holds and writes the last page. A page whose
// state cannot be set up ends the translation there. The state is left as the
// end of a document leaves it.
TranslatedPage TranslatePage(std::string_view commands, const PageSettings& settings = {});
