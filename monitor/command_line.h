// Command lines in the platform's form. Text from outside (a path, a driver
// or printer name) must arrive at the started program as exactly one
// argument, whatever it holds, so every such piece is quoted here.
#pragma once

#include "monitor/wide_text.h"

// Appends `argument` as one quoted argument by the platform's command-line
// rules: in double quotes, each double quote inside written as \" and each
// run of backslashes doubled where it stands before a double quote (also
// before the closing one). Any text, the empty one included, comes back
// whole from the platform's splitting.
void AppendQuotedArgument(WideBuilder& line, const WideChar* argument);

// Appends `program` as the quoted first item of a line. The first item is
// split by a simpler rule (up to the next double quote, backslashes taken as
// they are), and a program name can hold no double quote: returns false, and
// appends nothing, when `program` holds one.
bool AppendQuotedProgram(WideBuilder& line, const WideChar* program);
