#include "core/cut_runs.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <utility>
#include <vector>

namespace dz {

namespace {
std::vector<SiFinImmediate*>& EnCours() {
    static std::vector<SiFinImmediate*> l;
    return l;
}
}  // namespace

SiFinImmediate::SiFinImmediate(std::function<void(const QString&)> Enregistrer) : enregistrer_(std::move(Enregistrer)) {
    EnCours().push_back(this);
}

SiFinImmediate::~SiFinImmediate() {
    auto& l = EnCours();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void EnregistrerRunsCoupes(const QString& Raison) {
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // Taken whole first: a recorder that turned to another run's end, or
    // failed half-way, never records twice.
    std::vector<SiFinImmediate*> runs;
    runs.swap(EnCours());
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        try {
            if ((*it)->enregistrer_) (*it)->enregistrer_(Raison);
        } catch (...) {
        }
    }
}

}  // namespace dz
