// Calls that may never come back (a look at a share whose server froze),
// each on a worker of its own and waited for a moment only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dz::platform {

// Starts the call on one of the disk's workers (disk_workers.h), never
// waiting for it.
void StartDetached(std::function<void()> call);

// Runs the calls at once and waits at most limitMs for them all. A call that
// has not answered by then holds only its own worker; its place in the
// result is empty.
template <typename T>
std::vector<std::optional<T>> OnDetachedThreads(std::vector<std::function<T()>> calls, int limitMs) {
    struct Etat {
        std::mutex verrou;
        std::condition_variable fin;
        std::vector<std::optional<T>> resultats;
        std::size_t restants = 0;
    };
    auto etat = std::make_shared<Etat>();
    etat->resultats.resize(calls.size());
    etat->restants = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        StartDetached([etat, i, call = std::move(calls[i])] {
            T r = call();
            const std::lock_guard<std::mutex> garde(etat->verrou);
            etat->resultats[i] = std::move(r);
            if (--etat->restants == 0) etat->fin.notify_all();
        });
    std::unique_lock<std::mutex> garde(etat->verrou);
    etat->fin.wait_for(garde, std::chrono::milliseconds(limitMs > 0 ? limitMs : 0),
                       [&] { return etat->restants == 0; });
    return etat->resultats;
}

template <typename T>
std::optional<T> OnADetachedThread(std::function<T()> call, int limitMs) {
    std::vector<std::function<T()>> calls;
    calls.push_back(std::move(call));
    return OnDetachedThreads<T>(std::move(calls), limitMs).front();
}

// Runs the call on a worker and waits for it on this thread, looking every
// sliceMs whether to give it up: empty once `giveUp` says so before the call
// has answered (it then holds only its own worker).
template <typename T>
std::optional<T> OnADetachedThreadUntil(std::function<T()> call, const std::function<bool()>& giveUp,
                                        int sliceMs = 50) {
    struct Etat {
        std::mutex verrou;
        std::condition_variable fin;
        std::optional<T> resultat;
    };
    auto etat = std::make_shared<Etat>();
    StartDetached([etat, call = std::move(call)] {
        T r = call();
        const std::lock_guard<std::mutex> garde(etat->verrou);
        etat->resultat = std::move(r);
        etat->fin.notify_all();
    });
    std::unique_lock<std::mutex> garde(etat->verrou);
    while (!etat->fin.wait_for(garde, std::chrono::milliseconds(sliceMs), [&] { return etat->resultat.has_value(); }))
        if (giveUp()) return std::nullopt;
    return std::move(etat->resultat);
}

}  // namespace dz::platform
