#include "core/cut_runs.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace dz {

namespace {
std::vector<SiFinImmediate*>& EnCours() {
    static std::vector<SiFinImmediate*> l;
    return l;
}

// The registry is read by the stop's guard too; never held across a call.
std::timed_mutex& Verrou() {
    static std::timed_mutex m;
    return m;
}
}  // namespace

SiFinImmediate::SiFinImmediate(std::function<void(const QString&)> Enregistrer, QString LigneSiRetenu)
    : enregistrer_(std::move(Enregistrer)), ligneSiRetenu_(std::move(LigneSiRetenu)) {
    const std::lock_guard<std::timed_mutex> garde(Verrou());
    EnCours().push_back(this);
}

SiFinImmediate::~SiFinImmediate() {
    const std::lock_guard<std::timed_mutex> garde(Verrou());
    auto& l = EnCours();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void EnregistrerRunsCoupes(const QString& Raison) {
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // Taken whole first: a recorder that turned to another run's end, or
    // failed half-way, never records twice.
    std::vector<SiFinImmediate*> runs;
    {
        const std::lock_guard<std::timed_mutex> garde(Verrou());
        runs.swap(EnCours());
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        try {
            if ((*it)->enregistrer_) (*it)->enregistrer_(Raison);
        } catch (...) {
        }
    }
}

}  // namespace dz

namespace dz {

QStringList PrendreLignesRunsCoupes(int AttenteMs) {
    std::unique_lock<std::timed_mutex> garde(Verrou(), std::defer_lock);
    if (!garde.try_lock_for(std::chrono::milliseconds(AttenteMs))) return {};
    std::vector<SiFinImmediate*> runs;
    runs.swap(EnCours());
    QStringList lignes;
    // The innermost first, as the runs record themselves.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        if (!(*it)->ligneSiRetenu_.isEmpty()) lignes << (*it)->ligneSiRetenu_;
    return lignes;
}

}  // namespace dz
