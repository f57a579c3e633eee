// Who answers a box: an operator at the screen, or nobody. The program is
// left alone for weeks; a box that waits for nobody stops whatever raised it.
#pragma once

#include <QString>

namespace dz {

// No screen shows the windows (offscreen platform): a box is never shown,
// its text goes to the incidents and to standard error and its default
// answers at once.
inline bool SansEcran = false;

// How long a box raised by automatic work waits for somebody at the screen
// before its default answers.
inline constexpr qint32 kDelaiReponseAutomatiqueMs = 30000;
inline qint32 DelaiReponseAutomatiqueMs = kDelaiReponseAutomatiqueMs;

// Marks the work under way, innermost first: a scheduled or UDP-started run
// and the start-up's own checks are automatic, a run started by hand is not.
// The innermost mark decides, so a run started by hand inside another's
// wait keeps its boxes waiting for the user.
// A task's run names its task ("download task 000001"): the failure lines
// standard error gets meanwhile say which run they happened in. Work that is
// no task's run (the scheduler's tick, the start-up) names none, even inside
// a run's wait.
class TravailAutomatique {
  public:
    explicit TravailAutomatique(bool automatique = true, const QString& tache = QString());
    ~TravailAutomatique();
    TravailAutomatique(const TravailAutomatique&) = delete;
    TravailAutomatique& operator=(const TravailAutomatique&) = delete;

  private:
    bool precedent_;
    QString tachePrecedente_;
};

// True while the innermost work under way is automatic.
bool TravailAutomatiqueEnCours();

// The task whose run is the innermost work under way; empty when none.
QString TacheDuTravail();

// What a failure line on standard error adds to name its run:
// " (during download task 000001)", or nothing when no run is under way or
// the line names the task's number already.
QString PrecisionTache(const QString& ligne);

// The delay after which a box answers itself: at once (0) offscreen, the
// automatic delay for automatic work, -1 (never) otherwise.
qint32 DelaiReponseSansOperateur();

// What a box would have said to nobody: an incident line "Err: <text>" (unless
// the caller has just logged it so) and a line on standard error; the answer
// is named too.
void SignalerBoiteSansOperateur(const QString& texte, const QString& reponse,
                                bool DejaJournalise = false);

// A line on standard error, as a service manager's journal keeps it.
void EcrireSortieErreur(const QString& texte);

void ResetUnattendedState();

}  // namespace dz
