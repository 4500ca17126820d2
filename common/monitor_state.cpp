#include "common/monitor_state.h"

#include "common/memory.h"

MonitorState state;

void ResetMonitorState() {
    FreeMemory(state.reader.carry);
    FreeMemory(state.output.trailer);
    FreeMemory(state.interp.lineTypes);
    FreeMemory(state.interp.windows);
    FreeMemory(state.interp.lineTypeIndex.slots);
    FreeMemory(state.interp.windowIndex.slots);
    PathStore& s = state.store;
    FreeMemory(s.segments);
    FreeMemory(s.chains);
    for (int32_t i = 0; i < s.blockCount; ++i) FreeMemory(s.blocks[i]);
    FreeMemory(s.outputScratch);
    FreeMemory(s.ends.slots);
    FreeMemory(s.ends.slotOf);
    FreeMemory(s.ends.positionOf);

    state.settings = Settings{};
    state.ports = PortListState{};
    state.job = JobState{};
    state.reader = StreamReader{};
    state.output = OutputBuffer{};
    state.output.writePos = state.output.start;
    state.interp = InterpreterState{};
    state.store = PathStore{};
}
