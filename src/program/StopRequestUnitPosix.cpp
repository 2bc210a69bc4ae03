#include "program/StopRequestUnit.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace program {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Headless there is no terminal session to end with: a hang-up is one more way to ask for a stop.
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void BlockStopRequests() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RequestStop() {
    // Blocked in every thread, so it waits for WaitForStopRequest's sigwait.
    kill(getpid(), SIGTERM);
}

void WaitForStopRequest() {
    sigset_t set = StopSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
}

} // namespace program
