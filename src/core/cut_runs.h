// The runs under way, each with what it records when the process must end at
// once under it, where no loop can turn for it to unwind: the display lost,
// which Qt answers by ending the process from inside its event processing,
// or a stop whose runs did not come back within the time given them. Runs
// that unwind record themselves and leave nothing here.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Lives on a run's stack for as long as the run can be cut where it waits
// (a transfer, a copy). Enregistrer gets the reason of the end ("stopped:
// the display was lost ...") and writes the run's line and record as the
// run itself would for a cut transfer.
class SiFinImmediate {
  public:
    explicit SiFinImmediate(std::function<void(const QString&)> Enregistrer);
    ~SiFinImmediate();
    SiFinImmediate(const SiFinImmediate&) = delete;
    SiFinImmediate& operator=(const SiFinImmediate&) = delete;

  private:
    friend void EnregistrerRunsCoupes(const QString& Raison);
    std::function<void(const QString&)> enregistrer_;
};

// Each run under way records its cut once, the innermost first; a recorder
// that fails is skipped. Only on the thread the runs live on.
void EnregistrerRunsCoupes(const QString& Raison);

}  // namespace dz
