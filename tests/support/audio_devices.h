// Output devices of the test's own, where the machine has no sound card.
#pragma once

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/audio/audio_engine.h"

namespace dz::test {

struct PeripheriquesDeTest : audio::FournisseurPeripheriques {
    QStringList noms;
    QSet<int> fermes;  // devices that cannot be opened
    // When set, decides each open in place of `fermes` (its calls counted).
    std::function<bool(int device, int appel)> regle;
    int appels = 0;
    QStringList Noms() override { return noms; }
    bool Ouvrable(int i) override {
        if (i < 0 || i >= noms.size()) return false;
        return regle ? regle(i, appels++) : !fermes.contains(i);
    }
};

// Installs a fresh provider (no devices) and returns it.
inline std::shared_ptr<PeripheriquesDeTest> InstallerPeripheriquesDeTest() {
    auto p = std::make_shared<PeripheriquesDeTest>();
    audio::SetFournisseurPeripheriquesForTests(p);
    return p;
}

}  // namespace dz::test
