// Shared fixture of the reader tests: a fresh state with a translated job begun,
// the recording stand-ins cleared, and helpers that run text through the reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "tests/support/recording.h"
#include "tests/translate/store_stand_in.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

inline const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// What the page's staging buffer holds right now (up to the saved position in the
// Trailer phase), and the held-back text.
inline std::string StagedText() {
    const OutputBuffer& o = state.output;
    const int32_t n = o.phase == OutputPhase::Trailer ? o.savedCount : o.count;
    return std::string(reinterpret_cast<const char*>(o.start), static_cast<size_t>(n));
}
inline std::string TrailerText() {
    const OutputBuffer& o = state.output;
    if (o.phase != OutputPhase::Trailer) return "";
    return std::string(reinterpret_cast<const char*>(o.trailer), static_cast<size_t>(o.count));
}

class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        ResetRecordedShapes();
        ResetRecordedFlushes();
        standInStore = StandInStore{};
        ASSERT_EQ(InitTranslation(1, 6, true), 0);
    }
    void TearDown() override {
        ClearAllocationFailure();
        ReleaseTranslation();
        ResetMonitorState();
    }
    // One write; returns the interpreter's result.
    static InterpretResult Write(const std::string& text) {
        return InterpretCommands(Bytes(text), static_cast<int32_t>(text.size()));
    }
    // Writes and then the end of the document's final read.
    static void WriteAll(const std::string& text) {
        Write(text);
        InterpretFinalData();
    }
    static const std::vector<std::string>& Calls() { return recordedShapes.calls; }
};
