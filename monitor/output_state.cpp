#include "monitor/output_state.h"

#include "common/monitor_state.h"

bool OutputGoesOn() {
    return state.job.outputState == kGoOn;
}
