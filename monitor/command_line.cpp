/*
 * Writes quoted pieces unit by unit into a caller's WideBuilder, leaving the caller to check
 * afterwards whether the line overflowed.
 */
#include "monitor/command_line.h"

void AppendQuotedArgument(WideBuilder& line, const WideChar* argument) {
    AppendWideUnit(line, '"');
    size_t backslashes = 0;
    for (const WideChar* p = argument; p != nullptr && *p != 0; ++p) {
        // Each backslash is written when met and counted; only a quote or the end writes the run
        // again. Two before a quote thus become five.
        if (*p == '\\') {
            ++backslashes;
            AppendWideUnit(line, '\\');
            continue;
        }
        if (*p == '"') {
            // The backslashes before a quote are doubled, then the quote escaped.
            for (size_t i = 0; i < backslashes + 1; ++i) AppendWideUnit(line, '\\');
        }
        backslashes = 0;
        AppendWideUnit(line, *p);
    }
    // Without this, a trailing backslash would escape the closing quote.
    for (size_t i = 0; i < backslashes; ++i) AppendWideUnit(line, '\\');
    AppendWideUnit(line, '"');
}

bool AppendQuotedProgram(WideBuilder& line, const WideChar* program) {
    for (const WideChar* p = program; p != nullptr && *p != 0; ++p) {
        if (*p == '"') return false;
    }
    AppendWideUnit(line, '"');
    AppendWide(line, program);
    AppendWideUnit(line, '"');
    return true;
}
