#include "platform/posix/detached_calls.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace dz::platform {

void StartDetached(std::function<void()> call) {
    sigset_t tous, avant;
    ::sigfillset(&tous);
    // The new thread inherits the mask in force when it is made.
    ::pthread_sigmask(SIG_BLOCK, &tous, &avant);
    std::thread(std::move(call)).detach();
    ::pthread_sigmask(SIG_SETMASK, &avant, nullptr);
}

}  // namespace dz::platform
