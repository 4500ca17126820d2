#include "tests/support/translate_page.h"

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "emit/path_emission.h"
#include "tests/support/recording.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

namespace {

// A page end: the page is written and the next one begun, as the write path
// does. False when the next page's state cannot be had: nothing more is read.
bool NextPage(const PageSettings& settings, TranslatedPage& page) {
    page.emitResults.push_back(EmitPage(settings.sortMode));
    ReleaseTranslation();
    return InitTranslation(settings.samePoint, settings.sameBlock, false) == 0;
}

// Interprets the text (and then the carried rest) page by page. False when a
// page could not be begun.
bool InterpretAll(const std::string_view commands, const PageSettings& settings,
                  TranslatedPage& page) {
    const auto* data = reinterpret_cast<const uint8_t*>(commands.data());
    const auto length = static_cast<int32_t>(commands.size());
    InterpretResult result = InterpretCommands(data, length);
    while (result == PageEnd) {
        if (!NextPage(settings, page)) return false;
        result = InterpretCommands(data, length);
    }
    result = InterpretFinalData();
    while (result == PageEnd) {
        if (!NextPage(settings, page)) return false;
        result = InterpretFinalData();
    }
    return true;
}

}  // namespace

TranslatedPage TranslatePage(std::string_view commands, const PageSettings& settings) {
    ResetMonitorState();
    ResetRecordedFlushes();
    recordedFlushes.failFlush = settings.failFlush;
    TranslatedPage page;
    if (InitTranslation(settings.samePoint, settings.sameBlock, true) == 0 &&
        InterpretAll(commands, settings, page)) {
        page.emitResults.push_back(EmitPage(settings.sortMode));
        ReleaseTranslation();
    }
    page.bytes = recordedFlushes.bytes;
    page.flushLengths = recordedFlushes.lengths;
    return page;
}
