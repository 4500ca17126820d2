// The pages of the benchmark: command text as the interpreter reads it (no job
// header, no page end, so one page each), made from a fixed seed so that every
// run and every machine reads the same bytes.
#pragma once

#include <cstdint>
#include <string>

struct PageKind {
    const char* name;
    std::string (*generate)(int64_t figures);
};

// Every page the benchmark knows, by name.
extern const PageKind kPageKinds[];
extern const int32_t kPageKindCount;

// The page of that name, or null.
const PageKind* FindPageKind(const char* name);
