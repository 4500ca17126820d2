/*
 * Forwards each message to ShowMessageToUsers and supplies the caption that callers share.
 */
#include "monitor/user_messages.h"

#include "monitor/wide_text.h"
#include "platform/platform.h"

const WideChar kMessageTitle[] = WIDE("Halvorne Cutting Plotter");

int32_t ShowUserMessage(const WideChar* text, const WideChar* title, uint32_t style) {
    return ShowMessageToUsers(text, title, style);
}
