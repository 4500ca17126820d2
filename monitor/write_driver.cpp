#include "monitor/write_driver.h"

#include <cstdint>
#include <cstring>

#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "monitor/controller.h"
#include "monitor/flush_output.h"
#include "monitor/job_entries.h"
#include "monitor/port_list.h"
#include "monitor/port_writing.h"
#include "monitor/user_messages.h"
#include "monitor/wide_text.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

struct HeaderRow {
    const char* prefix;
    HeaderCode code;
};
constexpr HeaderRow kHeaders[] = {
    {"s,c1", kHeaderTranslateControllerIr},
    {"s,c0", kHeaderTranslateController},
    {"s,", kHeaderTranslate},
    {"c1", kHeaderControllerIr},
    {"c0", kHeaderController},
};

const HeaderRow* FindHeaderRow(const uint8_t* data, uint32_t length) {
    if (data == nullptr) return nullptr;
    for (const HeaderRow& row : kHeaders) {
        size_t n = std::strlen(row.prefix);
        if (length >= n && std::memcmp(data, row.prefix, n) == 0) return &row;
    }
    return nullptr;
}

// True while a byte of the document can still reach the port: output goes on
// and the port has not aborted it. Once false, it stays false until the
// document ends, so nothing more of the document is read: what the reader
// would record, order and write could only be dropped.
bool OutputCanReachPort() {
    return state.job.outputState == kGoOn && state.job.document.outputAborted == 0;
}

// Ends the translation of the job at a page that could not be set up. The job
// is not lost: the bytes the interpreter saved at the page end, and every later
// write, go to the port as they came.
void GiveUpTranslation(PortEntry* port, JobEntry* job) {
    state.job.document.translationUsable = 0;
    // The failed set-up has handed the bytes saved at the page end to the
    // reader as its pending bytes; they go out first, then the rest of the job.
    StreamReader& reader = state.reader;
    if (reader.pendingStart != nullptr && reader.pendingLength > 0 && port != nullptr &&
        job != nullptr) {
        DWORD ignored = 0;
        WritePassThrough(port, job, reader.pendingStart,
                         static_cast<uint32_t>(reader.pendingLength), 0, &ignored);
    }
    // The translation is given up for the rest of the job, and nothing will
    // release it at the end: the carry that held those bytes goes now.
    ReleaseTranslationAndRest();
}

void PromptForNextPage() {
    if (state.job.pageNumber < INT32_MAX) state.job.pageNumber += 1;
    WideChar digits[16];
    int32_t n = 0;
    uint32_t value = static_cast<uint32_t>(state.job.pageNumber);
    do {
        digits[n++] = WideChar('0' + value % 10);
        value /= 10;
    } while (value != 0);
    WideChar number[16];
    for (int32_t i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
    number[n] = 0;

    WideBuilder text = StartWide(state.job.promptText, kNameUnits);
    if (state.settings.japaneseMessages == 1) {
        AppendWide(text, number);
        AppendWide(text, WIDE("ページ目のデータがあります。\n続けて出力しますか。"));
    } else {
        AppendWide(text, WIDE("There is "));
        AppendWide(text, number);
        AppendWide(text, WIDE(" page of data.\nWill you output next page of data?"));
    }
    int32_t answer = ShowUserMessage(state.job.promptText, kMessageTitle, kStyleQuestion);
    state.job.outputState = answer == IDOK ? kGoOn : kOutputStopped;
}

// The pages of a translated document as the page cycle sees them. A port
// that aborted the output during a page takes nothing more: no page follows,
// and no one is asked about one.
struct PortPages {
    // Pages ended by a write are asked for; those ended in the final data at
    // the document's end follow unasked.
    bool askForNext;

    void WritePage() {
        EmitPage(state.settings.sortMode);
        EndFlushStall();
    }
    void PageBegun() {
        if (askForNext) PromptForNextPage();
    }
    bool MayGoOn() const { return OutputCanReachPort(); }
};

// Interprets one write, writing and prompting at every page end while output
// goes on. Returns when the write is used up, deferred or refused, or when no
// byte of the document can reach the port any more.
void TranslateWrite(PortEntry* port, JobEntry* job, const uint8_t* data, int32_t length) {
    PortPages pages{true};
    if (CycleThroughWrite(pages, state.settings.samePoint, state.settings.sameBlock, data,
                          length) == PageCycleEnd::NoNextPage) {
        GiveUpTranslation(port, job);
    }
}

}  // namespace

void ReleaseTranslationAndRest() {
    StreamReader& reader = state.reader;
    reader.pendingStart = nullptr;
    reader.pendingLength = 0;
    reader.pageCarry = nullptr;
    ReleaseTranslation();
}

HeaderMatch MatchJobHeader(const uint8_t* data, uint32_t length) {
    const HeaderRow* row = FindHeaderRow(data, length);
    if (row == nullptr) return {kNoHeader, 0};
    return {row->code, static_cast<int32_t>(std::strlen(row->prefix))};
}

BOOL WINAPI WritePort(HANDLE handle, LPBYTE data, DWORD length, LPDWORD written) {
    auto* port = static_cast<PortEntry*>(handle);
    if (!IsValidPort(port) || port->jobs == nullptr || (port->flags & kPortBusy) == 0 ||
        state.job.documentPort != port || written == nullptr || (data == nullptr && length > 0)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JobEntry* job = port->jobs;
    const uint32_t fullLength = length;
    uint32_t consumed = 0;
    JobState& js = state.job;
    DocumentState& doc = js.document;

    if (doc.writeCount == 0) {
        const HeaderRow* row = FindHeaderRow(data, length);
        doc.headerCode = row ? row->code : kNoHeader;
        doc.translating = HeaderTranslates(doc.headerCode) ? 1 : 0;
        doc.launchRequested = HeaderLaunchesController(doc.headerCode) ? 1 : 0;
        doc.irFlag = HeaderAsksIr(doc.headerCode) ? 1 : 0;
        doc.translationUsable = 0;
        if (doc.translating == 1) {
            doc.translationUsable =
                InitTranslation(state.settings.samePoint, state.settings.sameBlock, true) == 0 ? 1
                                                                                               : 0;
        }
        consumed = row ? static_cast<uint32_t>(std::strlen(row->prefix)) : 0;
        data += consumed;
        length -= consumed;
        js.pageNumber = 1;
        if (doc.launchRequested == 1) {
            LaunchController();
        } else {
            js.outputState = kGoOn;
        }
    }
    if (doc.writeCount < INT32_MAX) doc.writeCount += 1;

    if (doc.translating == 1 && doc.translationUsable == 1) {
        // The interpreter takes an int32 length; a larger write is read in
        // pieces, which the carry joins into one stream.
        do {
            uint32_t piece = length > 0x40000000u ? 0x40000000u : length;
            TranslateWrite(port, job, data, static_cast<int32_t>(piece));
            data += piece;
            length -= piece;
        } while (length > 0 && doc.translationUsable == 1);
        if (doc.translationUsable == 0 && length > 0) {
            DWORD ignored = 0;
            WritePassThrough(port, job, data, length, 0, &ignored);
        }
        *written = fullLength;
        return TRUE;
    }
    return WritePassThrough(port, job, data, length, consumed, written);
}

void FinishTranslatedJob() {
    PortEntry* port = state.job.documentPort;
    JobEntry* job = port != nullptr ? port->jobs : nullptr;
    PortPages pages{false};
    switch (CycleThroughDocumentEnd(pages, state.settings.samePoint, state.settings.sameBlock)) {
        case PageCycleEnd::DocumentDone:
        case PageCycleEnd::Refused:
            return;
        case PageCycleEnd::NoNextPage:
            GiveUpTranslation(port, job);
            return;
        case PageCycleEnd::Stopped:
        case PageCycleEnd::WriteRead:
        case PageCycleEnd::WriteDeferred:
            break;
    }
    // Nothing more can reach the port: what was held, a page end's rest
    // included, goes unread.
    ReleaseTranslationAndRest();
}
