#include "core/cut_runs.h"

#include "core/log.h"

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

}  // namespace

// The entries that say their line, the innermost first: a run's own entry
// only when none of the entries made after it says one.
std::vector<SiFinImmediate*> Disant(const std::vector<SiFinImmediate*>& runs,
                                    const std::function<bool(const SiFinImmediate*)>& aUneLigne) {
    std::vector<SiFinImmediate*> disant;
    bool ditDedans = false;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const bool ligne = aUneLigne(*it);
        if ((*it)->duRun_) {
            if (ligne && !ditDedans) disant.push_back(*it);
            ditDedans = false;
        } else if (ligne) {
            disant.push_back(*it);
            ditDedans = true;
        }
    }
    return disant;
}

namespace {

// The registry is read by the stop's guard too; never held across a call.
std::timed_mutex& Verrou() {
    static std::timed_mutex m;
    return m;
}
}  // namespace

SiFinImmediate::SiFinImmediate(std::function<void(const QString&)> Enregistrer, QString LigneSiRetenu,
                               std::function<void(const QString&)> Dire, bool DuRun)
    : enregistrer_(std::move(Enregistrer)),
      dire_(std::move(Dire)),
      ligneSiRetenu_(std::move(LigneSiRetenu)),
      duRun_(DuRun) {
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
        // The lines are said with the registry held: a stop's guard that
        // finds it empty finds them handed to the log, and its own wait on
        // the log covers them.
        const std::lock_guard<std::timed_mutex> garde(Verrou());
        runs.swap(EnCours());
        bool dit = false;
        for (SiFinImmediate* r : Disant(runs, [](const SiFinImmediate* r) { return bool(r->dire_); })) {
            try {
                r->dire_(Raison);
                dit = true;
            } catch (...) {
            }
        }
        if (dit) {
            try {
                EcrireTamponsLog(true);
            } catch (...) {
            }
        }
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
    for (SiFinImmediate* r : Disant(runs, [](const SiFinImmediate* r) { return !r->ligneSiRetenu_.isEmpty(); }))
        lignes << r->ligneSiRetenu_;
    return lignes;
}

}  // namespace dz
