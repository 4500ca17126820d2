// Result codes shared by the store, ordering and the interpreter.
#pragma once

#include <cstdint>

// Store and ordering operations, and the interpreter's table, carry and
// set-up operations, return 0 or one of these negative codes.
constexpr int32_t kStoreOk = 0;
constexpr int32_t kOrderFailed = -1;     // ordering could not complete the page
constexpr int32_t kChainArrayFull = -2;  // the chain array cannot grow
// The memory an operation needs could not be had: the store, its segment
// array or a point block, a window or line-type table, the carry.
constexpr int32_t kNoMemory = -3;

// What one call of InterpretCommands tells the write path.
enum InterpretResult : int32_t {
    DataUsed = 0,       // every byte read; an unfinished command waits in the carry
    StoreRefused = 1,   // the store refused a shape; the rest of the write is dropped
    WriteDeferred = 2,  // "TT1": the rest of the write is read ahead of the next write
    PageEnd = 3,        // "TT0": the page is finished; call again with the same write
};

// EmitPage returns 1 when every flush succeeded, 0 when one failed.
constexpr int32_t kEmitOk = 1;
constexpr int32_t kEmitFlushFailed = 0;
