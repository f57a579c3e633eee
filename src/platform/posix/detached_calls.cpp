/*
 * Queues detached calls on the shared disk workers, keeping the pool out of the templates' header.
 */
#include "platform/posix/detached_calls.h"

#include "platform/posix/disk_workers.h"

namespace dz::platform {

void StartDetached(std::function<void()> call) {
    HandToDiskWorker(std::move(call));
}

}  // namespace dz::platform
