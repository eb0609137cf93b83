// vlxparts.cpp -- running a job in parts at once, one thread each.
//
// The checks of a large imported mesh and the welding of a large mesh of
// separate triangles split their work into parts that run side by side, as
// many as the processors this process may run on (up to VLX_PARTS_MAX).
// VlxRunParts runs one step of such a job: the first part in the calling
// thread, each other in a thread of its own, and waits for all of them. A
// part whose thread does not start runs in the calling thread after the
// first, so that a step always finishes, only slower. The parts share no
// memory that two of them write; what they find the caller reads after
// the step.
//
// Owns: nothing beyond one call. Calls: Tcl's threads and the system's
// count of processors.

#include "vlxInt.h"

#include <sched.h>
#include <unistd.h>

namespace {

// What a thread of VlxRunParts runs: part iPart of the step.
struct PartRun {
    VlxPartProc *xPart;
    void *pData;
    int iPart;
};

Tcl_ThreadCreateType partThread(ClientData pData) {
    const PartRun *pRun = (const PartRun *)pData;
    pRun->xPart(pRun->pData, pRun->iPart);
    Tcl_FinalizeThread();
    TCL_THREAD_CREATE_RETURN;
}

}  // namespace

extern "C" {

// The number of threads the system runs at a time for this process: the
// processors it may run on (fewer than those online when it is bound to
// some), at least one. Counted once.
long VlxProcessorCount(void) {
    static const long nCpu = [] {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) < n) {
            n = CPU_COUNT(&set);
        }
        return n < 1 ? 1L : n;
    }();
    return nCpu;
}

// The number of parts a job of nUnit units is run in when each part takes
// at least nUnitMin of them: no more than the processors, nor than nPartMax
// (at most VLX_PARTS_MAX); at least 1.
int VlxPartCount(size_t nUnit, size_t nUnitMin, int nPartMax) {
    VLX_ASSERT(nUnitMin > 0 && nPartMax >= 1 && nPartMax <= VLX_PARTS_MAX);
    size_t n = nUnit / nUnitMin;
    long nCpu = VlxProcessorCount();
    if (n > (size_t)nCpu) n = (size_t)nCpu;
    if (n > (size_t)nPartMax) n = (size_t)nPartMax;
    return n < 1 ? 1 : (int)n;
}

// Runs xPart(pData, i) for each part i from 0 to nPart - 1 (at most
// VLX_PARTS_MAX) at once, part 0 in this thread; returns when all are done.
void VlxRunParts(int nPart, VlxPartProc *xPart, void *pData) {
    VLX_ASSERT(nPart >= 1 && nPart <= VLX_PARTS_MAX);
    PartRun aRun[VLX_PARTS_MAX];
    Tcl_ThreadId aId[VLX_PARTS_MAX];
    bool aStarted[VLX_PARTS_MAX] = {};
    for (int i = 1; i < nPart; i++) {
        aRun[i] = {xPart, pData, i};
        aStarted[i] = Tcl_CreateThread(&aId[i], partThread, &aRun[i],
                                       TCL_THREAD_STACK_DEFAULT,
                                       TCL_THREAD_JOINABLE) == TCL_OK;
    }
    xPart(pData, 0);
    for (int i = 1; i < nPart; i++) {
        if (!aStarted[i]) xPart(pData, i);
    }
    for (int i = 1; i < nPart; i++) {
        int rc;
        if (aStarted[i]) Tcl_JoinThread(aId[i], &rc);
    }
}

}  // extern "C"
