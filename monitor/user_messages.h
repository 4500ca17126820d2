// Every message of the library reaches the user through here: the page prompt
// and the controller's "not installed" prompt and "already started" notice.
#pragma once

#include <cstdint>

#include "common/text.h"

// The caption of every message.
extern const WideChar kMessageTitle[];
// OK and Cancel, question icon, system-modal, brought to the foreground.
constexpr uint32_t kStyleQuestion = 0x11021;
// OK, stop icon, system-modal, brought to the foreground.
constexpr uint32_t kStyleNotice = 0x11010;

// Shows `text` with `title` and `style` to the interactive users, one after
// the other, and returns the last button pressed (IDOK is 1). With no one to
// answer, returns an answer that is not IDOK.
int32_t ShowUserMessage(const WideChar* text, const WideChar* title, uint32_t style);
