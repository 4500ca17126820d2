// Whether the job's bytes still go to the port. The controller's verdict or
// the user's answer stops them; stopped bytes are reported as taken, so that
// the spooler goes on delivering the job, which is dropped.
#pragma once

// True while the job's output goes on (state.job.outputState is GoOn).
bool OutputGoesOn();
