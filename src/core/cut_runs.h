// The runs under way, each with what it records when the process must end at
// once under it, where no loop can turn for it to unwind: the display lost,
// which Qt answers by ending the process from inside its event processing,
// or a stop whose runs did not come back within the time given them. Runs
// that unwind record themselves and leave nothing here.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace dz {

// Lives on a run's stack for as long as the run can be cut where it waits
// (a transfer, a copy). Enregistrer gets the reason of the end ("stopped:
// the display was lost ...") and writes the run's line and record as the
// run itself would for a cut transfer.
class SiFinImmediate {
  public:
    // LigneSiRetenu: the run's line for its cut, the reason left out, as the
    // stop's guard writes it straight into the day's log when the thread
    // the runs live on is held and cannot record them (empty: nothing to
    // say then).
    // Dire: the run's line alone, which waits on no disk; every run's line
    // is said before any of them records, and handed to the log's thread
    // at once: a record that then hangs on its base leaves the line said.
    // DuRun: the run's own entry, made at its start, whose line is said only
    // when none of the entries made after it (its file's transfer) says one:
    // a run held before or between its transfers still gives its line, and
    // a run gives one line.
    explicit SiFinImmediate(std::function<void(const QString&)> Enregistrer, QString LigneSiRetenu = QString(),
                            std::function<void(const QString&)> Dire = {}, bool DuRun = false);
    ~SiFinImmediate();
    SiFinImmediate(const SiFinImmediate&) = delete;
    SiFinImmediate& operator=(const SiFinImmediate&) = delete;

  private:
    friend void EnregistrerRunsCoupes(const QString& Raison);
    friend QStringList PrendreLignesRunsCoupes(int AttenteMs);
    friend std::vector<SiFinImmediate*> Disant(const std::vector<SiFinImmediate*>&,
                                               const std::function<bool(const SiFinImmediate*)>&);
    std::function<void(const QString&)> enregistrer_;
    std::function<void(const QString&)> dire_;
    const QString ligneSiRetenu_;
    const bool duRun_;
};

// Each run under way records its cut once, the innermost first; a recorder
// that fails is skipped. Only on the thread the runs live on. Every run's
// line is said and handed to the log's thread before the first record.
void EnregistrerRunsCoupes(const QString& Raison);

// For the stop's guard, on its own thread, when the runs' thread is held:
// the runs under way are taken (none of them records itself afterwards)
// and their lines given. Empty when the registry could not be had within
// AttenteMs.
QStringList PrendreLignesRunsCoupes(int AttenteMs);

}  // namespace dz
