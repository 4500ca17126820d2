// The output writer: translated text into the 1024-byte staging buffer, flushed
// to the port whenever it fills (except in the Trailer phase). State: state.output.
#pragma once

#include <cstdint>

void WriteChar(uint8_t c);
// scale 0: plain integer; 10: value in tenths; 100: value in hundredths.
void WriteNumber(int32_t value, int32_t scale);
void EchoCommand(const uint8_t letters[3], const int32_t* params, int32_t count);
void EnterDrawing();
