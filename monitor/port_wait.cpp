#include "monitor/port_wait.h"

#include "monitor/job_entries.h"

void RestartTimeLimit(JobEntry* job) {
    job->waitStart = 0;
}

bool TimeLimitPassed(JobEntry* job, uint32_t limitMs) {
    if (limitMs == 0) return false;
    uint32_t now = TickCount();
    if (job->waitStart == 0) job->waitStart = now;
    return now - job->waitStart >= limitMs;
}

bool WaitStep(JobEntry* job, uint32_t limitMs, DWORD error) {
    if (TimeLimitPassed(job, limitMs)) {
        RestartTimeLimit(job);
        SetLastErrorCode(error);
        return false;
    }
    SleepMs(kPollMs);
    return true;
}
