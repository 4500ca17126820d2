#include "tests/support/translate_page.h"

#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "tests/support/recording.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

// Every page written as the write path writes it when every prompt is
// answered OK.
struct EmittedPages {
    const PageSettings& settings;
    TranslatedPage& page;

    void WritePage() { page.emitResults.push_back(EmitPage(settings.sortMode)); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

}  // namespace

TranslatedPage TranslatePage(std::string_view commands, const PageSettings& settings) {
    ResetMonitorState();
    ResetRecordedFlushes();
    recordedFlushes.failFlush = settings.failFlush;
    TranslatedPage page;
    EmittedPages pages{settings, page};
    if (InitTranslation(settings.samePoint, settings.sameBlock, true) == 0 &&
        CycleThroughWrite(pages, settings.samePoint, settings.sameBlock,
                          reinterpret_cast<const uint8_t*>(commands.data()),
                          static_cast<int32_t>(commands.size())) != PageCycleEnd::NoNextPage) {
        CycleThroughDocumentEnd(pages, settings.samePoint, settings.sameBlock);
    }
    page.bytes = recordedFlushes.bytes;
    page.flushLengths = recordedFlushes.lengths;
    return page;
}
