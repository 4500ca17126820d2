/*
 * Makes, frees and ends the job records of a port, each a single memory block that owns its
 * printer handle.
 */
#include "monitor/job_entries.h"

#include <new>

#include "common/memory.h"
#include "monitor/port_list.h"
#include "monitor/wide_text.h"

JobEntry* CreateJobEntry(const WideChar* printer) {
    size_t units = WideLength(printer) + 1;
    void* memory = AllocateMemory(sizeof(JobEntry) + units * sizeof(WideChar));
    if (memory == nullptr) return nullptr;
    JobEntry* job = new (memory) JobEntry{};
    // The name lies directly behind the struct, so it must not be freed by itself. For "LP", units
    // is 3: two are copied and the third is the terminator.
    job->name = reinterpret_cast<WideChar*>(static_cast<char*>(memory) + sizeof(JobEntry));
    for (size_t i = 0; i + 1 < units; ++i) job->name[i] = printer[i];
    job->name[units - 1] = 0;
    return job;
}

void FreeJobEntry(JobEntry* job) {
    if (job == nullptr) return;
    if (job->printer != nullptr) CloseJobPrinter(job->printer);
    FreeMemory(job);
}

void EndJobEntries(PortEntry* port, uint32_t jobId) {
    EnterLibraryLock();
    JobEntry* oldest = nullptr;
    JobEntry* before = nullptr;  // predecessor of `oldest`
    JobEntry* previous = nullptr;
    // The search does not stop at a match: StartDocPort puts new entries in front, so the last
    // match is the oldest.
    for (JobEntry* j = port->jobs; j != nullptr; previous = j, j = j->next) {
        if (j->jobId == jobId) {
            oldest = j;
            before = previous;
        }
    }
    if (oldest != nullptr) {
        if (before == nullptr) {
            port->jobs = nullptr;
        } else {
            before->next = nullptr;
        }
        while (oldest != nullptr) {
            // The link is read before the entry is freed, and the report comes first because
            // freeing closes the printer handle.
            JobEntry* next = oldest->next;
            ReportLastPageEjected(oldest->printer, jobId);
            FreeJobEntry(oldest);
            oldest = next;
        }
    }
    LeaveLibraryLock();
}
