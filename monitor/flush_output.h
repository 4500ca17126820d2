// Every byte the library itself sends to the plotter (the translated text)
// goes through here, to the port monitor's WritePort through the copy of its
// table in the port entry. Nothing is sent while the job's output is stopped
// (state.job.outputState is not GoOn); the bytes are then reported as taken
// so that the spooler goes on delivering the job, which is dropped.
//
// The header needs nothing of the platform: the writer in translate/ and the
// emission in emit/ call it without seeing the platform's types.
#pragma once

#include <cstdint>

// Sends translated bytes to the current port (the document started last).
// Returns nonzero when every byte reached it or output is stopped, 0 when not.
// The rest of a partial write is sent again. A call that takes nothing, failed
// or not, is a stall, retried every 200 ms under a limit counted from the last
// progress: on USB ports the job's retryTimeoutMs (0 there: no limit), on
// every other port TransmissionRetryTimeout of the profile (the job's
// retryTimeoutMs on a polled port, read when the flush stalls on the others;
// 90 s when absent, 0 for no limit). Once the limit has passed, a later flush
// whose call takes nothing fails at once, until the port takes bytes again or
// EndFlushStall. A cancel or CRC error fails the flush at once; on USB ports
// it also sets state.job.document.outputAborted, after which every flush of the
// document fails at once without calling the port monitor.
int32_t FlushOutput(const uint8_t* data, int32_t length);

// Forgets a stall whose limit has passed, so that the next page of the
// document waits the whole limit again. Called when a page has been written.
void EndFlushStall();
